# The web page (page/ of the web build) in headless Chromium on a private PulseAudio server:
# each run starts its own sound server, web server and browser and ends them. They run one at
# a time, apart from everything else, so that no other test's load stalls the browser's
# stream. Without a built page they are skipped (77), or fail with QUELLET_REQUIRE_WEB=1.
set(WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(WEB_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/out)

function(quellet_browser_test name limit case rate)
  add_test(NAME web_chromium_${name}
    COMMAND bash ${WEB_DIR}/web_test.sh ${case} ${QUELLET_WEB_BUILD_DIR}/page
            $<TARGET_FILE:quellet-render> ${rate})
  set_tests_properties(web_chromium_${name} PROPERTIES
    TIMEOUT ${limit}
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS web
    ENVIRONMENT "WEB_OUT=${WEB_OUT_DIR}/${name}")
endfunction()

foreach(rate 44100 48000 96000)
  quellet_browser_test(tone_${rate} 60 tone ${rate})
  quellet_browser_test(walk_${rate} 90 walk ${rate})
endforeach()
# A phone's tap starts it too (touch pointer, phone viewport).
quellet_browser_test(tap_48000 60 tap 48000)
quellet_browser_test(accessibility 60 accessibility 48000)
quellet_browser_test(layout 60 layout 48000)
# The page on a phone (Chromium's phone emulation: touch, device scale 3): phone_check.py.
quellet_browser_test(phone_layout 120 phone_layout 48000)
quellet_browser_test(phone_session 90 phone_session 48000)
