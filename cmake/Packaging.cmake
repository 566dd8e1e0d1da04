# Release packages, made with cpack in the build folder:
#   .deb     the bundle under /opt/qel-extra-package-setup, the launcher
#            qel-extra-package-setup in /usr/bin (a link into the bundle),
#            a desktop entry and an icon made from the logo, the command-line
#            installer's link beside the launcher, and both manual pages;
#   .tar.gz  the bundle as it is, to unpack and start anywhere.
#
# The bundle's files are the component "bundle", installed below the
# packaging prefix; the desktop files are the component "desktop", at fixed
# places of the system. The per-generator choices are made at cpack time by
# PackagingPerGenerator.cmake.

set(QEL_PACKAGE_NAME "qel-extra-package-setup")
set(QEL_PACKAGE_BUNDLE_PARENT "/opt/${QEL_PACKAGE_NAME}")
set(QEL_ICON_SIZE 128)

# install() rules for the program `target`, and the icon made by `icon_tool`.
function(qel_package_program target icon_tool)
    set(bundle "${QEL_PRODUCT_NAME}.app")
    # On Apple the target is a real bundle, installed whole (its Info.plist
    # with it); elsewhere its executable is laid out the same way.
    install(TARGETS ${target}
            BUNDLE DESTINATION . COMPONENT bundle
            RUNTIME DESTINATION "${bundle}/Contents/MacOS" COMPONENT bundle)
    install(FILES "${QEL_PACKAGE_DATA_ARCHIVE}" DESTINATION "${bundle}/Contents/Resources" COMPONENT bundle)
    if(APPLE)
        # The launcher, desktop entry and icon below are the Linux desktop's.
        return()
    endif()

    qel_link_onto_path("${QEL_PRODUCT_NAME}" ${QEL_PACKAGE_NAME})
    set(packaging_dir "${CMAKE_BINARY_DIR}/packaging")

    install(FILES "${PROJECT_SOURCE_DIR}/packaging/${QEL_PACKAGE_NAME}.desktop"
            DESTINATION /usr/share/applications COMPONENT desktop)

    set(icon "${packaging_dir}/${QEL_PACKAGE_NAME}.png")
    add_custom_command(
        OUTPUT "${icon}"
        COMMAND "$<TARGET_FILE:${icon_tool}>" ${QEL_ICON_SIZE} "${icon}"
        DEPENDS ${icon_tool}
        COMMENT "Making the desktop icon from the logo"
        VERBATIM)
    add_custom_target(qel_desktop_icon ALL DEPENDS "${icon}")
    install(FILES "${icon}"
            DESTINATION "/usr/share/icons/hicolor/${QEL_ICON_SIZE}x${QEL_ICON_SIZE}/apps" COMPONENT desktop)
endfunction()

# A link /usr/bin/<command> to the bundle's Contents/MacOS/<executable>. It is
# relative, so the package also works unpacked below another root (dpkg
# --root); the program finds its bundle through the link.
function(qel_link_onto_path executable command)
    set(packaging_dir "${CMAKE_BINARY_DIR}/packaging")
    file(MAKE_DIRECTORY "${packaging_dir}")
    file(CREATE_LINK "../..${QEL_PACKAGE_BUNDLE_PARENT}/${QEL_PRODUCT_NAME}.app/Contents/MacOS/${executable}"
         "${packaging_dir}/${command}" SYMBOLIC)
    install(FILES "${packaging_dir}/${command}" DESTINATION /usr/bin COMPONENT desktop)
endfunction()

# The command-line installer `target`: in the bundle beside the program (so
# the .tar.gz has it too) and on PATH from the .deb.
function(qel_package_command_line_program target)
    install(TARGETS ${target} RUNTIME DESTINATION "${QEL_PRODUCT_NAME}.app/Contents/MacOS" COMPONENT bundle)
    get_target_property(command ${target} OUTPUT_NAME)
    qel_link_onto_path(${command} ${command})
endfunction()

# The manual pages packaging/man/<command>.1 of the commands on PATH,
# compressed as Debian's policy asks (gzip -9n: no name, no time).
function(qel_package_manual_pages)
    set(man_pages)
    foreach(command ${ARGN})
        set(page "${PROJECT_SOURCE_DIR}/packaging/man/${command}.1")
        set(compressed "${CMAKE_BINARY_DIR}/packaging/${command}.1.gz")
        add_custom_command(
            OUTPUT "${compressed}"
            COMMAND gzip -9n -c "${page}" > "${compressed}"
            DEPENDS "${page}"
            COMMENT "Compressing the manual page of ${command}")
        list(APPEND man_pages "${compressed}")
    endforeach()
    add_custom_target(qel_manual_pages ALL DEPENDS ${man_pages})
    install(FILES ${man_pages} DESTINATION /usr/share/man/man1 COMPONENT desktop)
endfunction()

set(CPACK_PACKAGE_NAME "${QEL_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "QEL Audio Tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "QEL Audio Tools <support@qelaudiotools.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/PackagingPerGenerator.cmake")
# Only CPACK_ variables reach cpack time.
set(CPACK_QEL_BUNDLE_PARENT "${QEL_PACKAGE_BUNDLE_PARENT}")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "It shows the package's licence agreement, lets the user choose the plug-in's impulse-file folder, installs the package's 24 room impulse responses there and upgrades older copies, keeping the user's presets. The command qel-extra-package-install does the same without a display, and can also dry-run an installation or verify an installed package.")
# What dpkg-shlibdeps finds linked, and the X libraries the framework opens
# itself at run time, which no scan can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
# The framework draws text with a font it finds on the system.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")

include(CPack)
