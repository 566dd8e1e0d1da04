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
    file(MAKE_DIRECTORY "${work}/data")
    execute_process(COMMAND tar --extract --same-permissions --file ../data.tar.gz
                    WORKING_DIRECTORY "${work}/data" COMMAND_ERROR_IS_FATAL ANY)

    # Every entry but /opt itself, parents before what they hold.
    execute_process(COMMAND find . -mindepth 1 -not -path ./opt
                    WORKING_DIRECTORY "${work}/data" OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" entries "${entries}")
    list(FILTER entries EXCLUDE REGEX "^$")
    list(SORT entries)
    list(JOIN entries "\n" entries)
    file(WRITE "${work}/entries" "${entries}\n")
    execute_process(COMMAND tar --create --no-recursion --owner=0 --group=0 --numeric-owner --format=gnu
                            --file ../data.tar --files-from ../entries
                    WORKING_DIRECTORY "${work}/data" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${work}/data.tar.gz")
    execute_process(COMMAND gzip -9n data.tar WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)

    # debian-binary first, then the control and the data archives, as dpkg reads them.
    file(REMOVE "${package}")
    execute_process(COMMAND ar rc "${package}" debian-binary control.tar.gz data.tar.gz
                    WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${work}")
endforeach()
