# Programs that read the package's data archive are laid out as application
# bundles on every platform, at a literal place in the build folder:
#   <name>.app/Contents/MacOS/<executable>
#   <name>.app/Contents/Resources/data
# The program's own bundle is QEL_SETUP_BUNDLE; the command-line installer
# (cli/) is laid out into its Contents/MacOS too, beside the program.

set(QEL_SETUP_BUNDLE "${CMAKE_BINARY_DIR}/${QEL_PRODUCT_NAME}.app")

# qel_lay_out_bundle(<target> <bundle folder> [WITH_DATA])
#
# Puts the executable of `target` into <bundle folder>/Contents/MacOS and, with
# WITH_DATA, a copy of the package's data archive into Contents/Resources
# before the target is built. The folder is a literal path, never taken from
# the target: a step the target depends on must not depend on the target.
function(qel_lay_out_bundle target bundle)
    cmake_parse_arguments(ARG "WITH_DATA" "" "" ${ARGN})

    get_target_property(real_bundle ${target} MACOSX_BUNDLE)
    if(APPLE AND real_bundle)
        # CMake makes the bundle itself, named after the output name, in the
        # runtime output directory.
        get_filename_component(bundle_name "${bundle}" NAME_WLE)
        get_filename_component(output_dir "${bundle}" DIRECTORY)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME "${bundle_name}")
    else()
        set(output_dir "${bundle}/Contents/MacOS")
    endif()

    # Held in a generator expression so that multi-configuration generators
    # do not add a folder per configuration.
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "$<1:${output_dir}>")

    if(ARG_WITH_DATA)
        qel_put_data_archive_into(${target} "${bundle}/Contents/Resources")
    endif()
endfunction()

# Keys of the program's Info.plist beyond those the framework writes: the
# oldest macOS it starts on (the deployment target it is built for) and its
# category in the Finder. juce_add_gui_app takes them as PLIST_TO_MERGE.
set(QEL_BUNDLE_PLIST_TO_MERGE "<plist><dict>
    <key>LSMinimumSystemVersion</key><string>${CMAKE_OSX_DEPLOYMENT_TARGET}</string>
    <key>LSApplicationCategoryType</key><string>public.app-category.music</string>
</dict></plist>")

# qel_bundle_icon(<target> <icon tool>)
#
# The macOS bundle's icon: `icon tool` (qel_make_icon) writes the icon file
# into Contents/Resources after each build and Info.plist names it
# (CFBundleIconFile; the framework writes it empty when it makes no icon).
# Elsewhere the bundle carries no icon: the desktop has its own (Packaging).
function(qel_bundle_icon target icon_tool)
    get_target_property(real_bundle ${target} MACOSX_BUNDLE)
    if(NOT (APPLE AND real_bundle))
        return()
    endif()

    set(contents "$<TARGET_BUNDLE_CONTENT_DIR:${target}>")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "$<TARGET_FILE:${icon_tool}>" icns "${contents}/Resources/AppIcon.icns"
        COMMAND plutil -replace CFBundleIconFile -string AppIcon "${contents}/Info.plist"
        COMMENT "Putting the icon into the bundle"
        VERBATIM)
    add_dependencies(${target} ${icon_tool})
endfunction()
