# Release packages, made with cpack in the build folder:
#   .deb     the bundle under /opt/qel-extra-package-setup, the launcher
#            qel-extra-package-setup in /usr/bin (a link into the bundle),
#            a desktop entry, icons made from the logo, the command-line
#            installer's link beside the launcher, both manual pages, the
#            copyright file, the changelog and lintian's overrides;
#   .tar.gz  the bundle as it is, to unpack and start anywhere.
#
# The bundle's files are the component "bundle", installed below the
# packaging prefix; the desktop files are the component "desktop", at fixed
# places of the system. The per-generator choices are made at cpack time by
# PackagingPerGenerator.cmake.

set(QEL_PACKAGE_NAME "qel-extra-package-setup")
set(QEL_PACKAGE_BUNDLE_PARENT "/opt/${QEL_PACKAGE_NAME}")
set(QEL_ICON_SIZES 16 24 32 48 64 128 256)
set(QEL_PACKAGE_DOC_DIR "/usr/share/doc/${QEL_PACKAGE_NAME}")

# Installs `file` compressed as Debian wants it (gzip -9n: no name, no
# time), as <destination>/<name>.gz, in the component "desktop".
function(qel_install_gzipped file destination name)
    set(compressed "${CMAKE_BINARY_DIR}/packaging/${name}.gz")
    add_custom_command(
        OUTPUT "${compressed}"
        COMMAND gzip -9n -c "${file}" > "${compressed}"
        DEPENDS "${file}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "qel_gzip_${name}" target)
    add_custom_target(${target} ALL DEPENDS "${compressed}")
    install(FILES "${compressed}" DESTINATION "${destination}" COMPONENT desktop)
endfunction()

# install() rules for the program `target`, and the icons made by `icon_tool`.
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

    # What Debian asks of every package: copyright and changelog (the manual
    # pages: qel_package_manual_pages).
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION "${QEL_PACKAGE_DOC_DIR}" COMPONENT desktop)
    configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${packaging_dir}/changelog" @ONLY)
    qel_install_gzipped("${packaging_dir}/changelog" "${QEL_PACKAGE_DOC_DIR}" changelog)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
            DESTINATION /usr/share/lintian/overrides RENAME ${QEL_PACKAGE_NAME} COMPONENT desktop)

    # The icon at the sizes of the icon theme, and scalable.
    set(icons)
    foreach(size IN LISTS QEL_ICON_SIZES)
        set(icon "${packaging_dir}/icons/${size}x${size}/${QEL_PACKAGE_NAME}.png")
        add_custom_command(
            OUTPUT "${icon}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${packaging_dir}/icons/${size}x${size}"
            COMMAND "$<TARGET_FILE:${icon_tool}>" ${size} "${icon}"
            DEPENDS ${icon_tool}
            COMMENT "Making the ${size} px desktop icon"
            VERBATIM)
        list(APPEND icons "${icon}")
        install(FILES "${icon}" DESTINATION "/usr/share/icons/hicolor/${size}x${size}/apps" COMPONENT desktop)
    endforeach()

    set(svg "${packaging_dir}/icons/${QEL_PACKAGE_NAME}.svg")
    add_custom_command(
        OUTPUT "${svg}"
        COMMAND "$<TARGET_FILE:${icon_tool}>" svg "${svg}"
        DEPENDS ${icon_tool}
        COMMENT "Making the scalable desktop icon"
        VERBATIM)
    install(FILES "${svg}" DESTINATION /usr/share/icons/hicolor/scalable/apps COMPONENT desktop)
    add_custom_target(qel_desktop_icon ALL DEPENDS ${icons} "${svg}")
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
    if(APPLE)
        # Laid out into the bundle's Contents/MacOS at build time, it is
        # installed with the bundle, which goes whole.
        return()
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION "${QEL_PRODUCT_NAME}.app/Contents/MacOS" COMPONENT bundle)
    get_target_property(command ${target} OUTPUT_NAME)
    qel_link_onto_path(${command} ${command})
endfunction()

# The manual pages packaging/man/<command>.1 of the commands on PATH.
function(qel_package_manual_pages)
    if(APPLE)
        return()
    endif()
    foreach(command ${ARGN})
        qel_install_gzipped("${PROJECT_SOURCE_DIR}/packaging/man/${command}.1" /usr/share/man/man1 ${command}.1)
    endforeach()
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
# Lines of at most 80 characters, as lintian wants.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "It shows the package's licence agreement, lets the user choose the"
    "plug-in's impulse-file folder, installs the package's 24 room impulse"
    "responses there and upgrades older copies, keeping the user's presets."
    "The command qel-extra-package-install does the same without a display,"
    "and can also dry-run an installation or verify an installed package.")
# What dpkg-shlibdeps finds linked, and the X libraries the framework opens
# itself at run time, which no scan can see.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxrandr2, libxinerama1, libxcursor1")
# The framework draws text with a font it finds on the system; a CJK font
# draws folder names in Chinese, Japanese or Korean.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, fonts-noto-cjk | fonts-ipafont-gothic")

include(CPack)
