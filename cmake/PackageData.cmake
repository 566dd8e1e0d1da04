# The package's data archive: made at build time by the package tool and put
# into the bundle's Contents/Resources as "data", so the built program
# installs a real package with no further step.
#
# The archive is made once under the build folder (QEL_PACKAGE_DATA_ARCHIVE);
# copying it into the bundle is a step of its own because on macOS the bundle
# folder is known only per target.

set(QEL_PACKAGE_DATA_ARCHIVE "${CMAKE_BINARY_DIR}/package/data")

function(qel_bundle_package_data app_target tool_target)
    add_custom_command(
        OUTPUT "${QEL_PACKAGE_DATA_ARCHIVE}"
        COMMAND "$<TARGET_FILE:${tool_target}>" "${QEL_PACKAGE_DATA_ARCHIVE}"
        DEPENDS ${tool_target}
        COMMENT "Making the package's data archive"
        VERBATIM)

    qel_bundle_resources_dir(${app_target} resources)
    add_custom_target(${app_target}_data ALL
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${resources}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${QEL_PACKAGE_DATA_ARCHIVE}" "${resources}/data"
        DEPENDS "${QEL_PACKAGE_DATA_ARCHIVE}"
        COMMENT "Putting the data archive into the bundle"
        VERBATIM)
    add_dependencies(${app_target} ${app_target}_data)
endfunction()
