# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).

if(CPACK_GENERATOR STREQUAL "DEB")
    # Everything. The desktop files' places are absolute, so cpack installs
    # into its staging folder through DESTDIR, with the bundle's folder as
    # the install prefix.
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_INSTALL_PREFIX "${CPACK_QEL_BUNDLE_PARENT}")
    set(CPACK_PACKAGING_INSTALL_PREFIX "${CPACK_QEL_BUNDLE_PARENT}")
    # The package owns its folder below /opt, not /opt.
    set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
    set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/PackagingDebFolders.cmake")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    # The bundle alone, at the top of the archive's folder.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL bundle)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
