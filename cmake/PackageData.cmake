# The package's data archive: made at build time by the package tool and put
# into the bundle's Contents/Resources as "data", so the built program
# installs a real package with no further step.
#
# The archive is made once, under the build folder, by the target
# qel_package_data; each bundle that needs it (the program's, the benchmark's
# and the test programs', see qel_lay_out_bundle) gets a copy before its target
# is built.

set(QEL_PACKAGE_DATA_ARCHIVE "${CMAKE_BINARY_DIR}/package/data")

# Makes QEL_PACKAGE_DATA_ARCHIVE with the package tool.
function(qel_make_package_data tool_target)
    add_custom_command(
        OUTPUT "${QEL_PACKAGE_DATA_ARCHIVE}"
        COMMAND "$<TARGET_FILE:${tool_target}>" "${QEL_PACKAGE_DATA_ARCHIVE}"
        DEPENDS ${tool_target}
        COMMENT "Making the package's data archive"
        VERBATIM)
    add_custom_target(qel_package_data ALL DEPENDS "${QEL_PACKAGE_DATA_ARCHIVE}")
endfunction()

# Copies the archive to <resources_dir>/data before `target` is built.
function(qel_put_data_archive_into target resources_dir)
    add_custom_target(${target}_data ALL
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${resources_dir}"
        COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${QEL_PACKAGE_DATA_ARCHIVE}" "${resources_dir}/data"
        COMMENT "Putting the data archive into ${resources_dir}"
        VERBATIM)
    add_dependencies(${target}_data qel_package_data)
    add_dependencies(${target} ${target}_data)
endfunction()
