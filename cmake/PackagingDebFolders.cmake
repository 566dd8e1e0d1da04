# Run by cpack after it made the .deb (CPACK_POST_BUILD_SCRIPTS): cpack lists
# every folder above the package's files, /opt among them, and dpkg removes a
# folder that a package listed once nothing else is left in it. /opt belongs
# to the system (base-files makes it): the .deb is remade without it, and
# keeps /opt/qel-extra-package-setup, which is the package's own.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()

    set(work "${CPACK_TOPLEVEL_DIRECTORY}/deb-folders")
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")

    execute_process(COMMAND ar x "${package}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND gzip -d data.tar.gz WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar --delete --file data.tar ./opt/ WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND gzip -9n data.tar WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)

    # debian-binary first, then the control and the data archives, as dpkg reads them.
    file(REMOVE "${package}")
    execute_process(COMMAND ar rc "${package}" debian-binary control.tar.gz data.tar.gz
                    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${work}")
endforeach()
