# The program is laid out as an application bundle on every platform:
#   QEL Extra Package Setup.app/Contents/MacOS/<executable>
#   QEL Extra Package Setup.app/Contents/Resources/
# On macOS juce_add_gui_app makes the real bundle; elsewhere we lay out the
# same folders so the program finds its data archive the same way.

set(QEL_BUNDLE_NAME "QEL Extra Package Setup")

function(qel_lay_out_bundle target)
    if(APPLE)
        return()
    endif()
    set(bundle "${CMAKE_BINARY_DIR}/${QEL_BUNDLE_NAME}.app")
    set_target_properties(${target} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${bundle}/Contents/MacOS"
        RUNTIME_OUTPUT_DIRECTORY_DEBUG "${bundle}/Contents/MacOS"
        RUNTIME_OUTPUT_DIRECTORY_RELEASE "${bundle}/Contents/MacOS"
        RUNTIME_OUTPUT_DIRECTORY_RELWITHDEBINFO "${bundle}/Contents/MacOS")
    file(MAKE_DIRECTORY "${bundle}/Contents/Resources")
endfunction()

# Folder of the bundle's Contents/Resources for a built app target.
function(qel_bundle_resources_dir target out_var)
    if(APPLE)
        set(${out_var} "$<TARGET_BUNDLE_CONTENT_DIR:${target}>/Resources" PARENT_SCOPE)
    else()
        set(${out_var} "${CMAKE_BINARY_DIR}/${QEL_BUNDLE_NAME}.app/Contents/Resources" PARENT_SCOPE)
    endif()
endfunction()
