# QEL_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; CI runs the whole suite once that way.
# Undefined behaviour stays recoverable so that the few known cases inside the
# framework can be suppressed (tests/sanitizers/ubsan.supp); the test preset's
# UBSAN_OPTIONS=halt_on_error=1 makes every other case fatal.

option(QEL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(QEL_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
