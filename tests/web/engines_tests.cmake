# The page in the other browser engines, and between uses (web_test.sh with WEB_BROWSER set):
# tone and walk in Firefox ESR (through Marionette) at the three rates, and in WebKitGTK
# (MiniBrowser under Xvfb, through GStreamer's pulsesink) at 44100 Hz, the one rate its
# AudioContext takes; a context suspended under the page and the tone's return with a fade-in
# and a visit with the web server stopped (the page from the service worker's cache) in all
# three; a hidden page's return and a new release replacing the cached one in Chromium.
# Uses WEB_DIR and WEB_OUT_DIR of browser_tests.cmake.
function(quellet_web_engine_test engine name limit case rate)
  add_test(NAME web_${engine}_${name}
    COMMAND bash ${WEB_DIR}/web_test.sh ${case} ${QUELLET_WEB_BUILD_DIR}/page
            $<TARGET_FILE:quellet-render> ${rate})
  set_tests_properties(web_${engine}_${name} PROPERTIES
    TIMEOUT ${limit}
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS web
    ENVIRONMENT "WEB_OUT=${WEB_OUT_DIR}/${engine}_${name};WEB_BROWSER=${engine}")
endfunction()

foreach(rate 44100 48000 96000)
  quellet_web_engine_test(firefox tone_${rate} 90 tone ${rate})
  quellet_web_engine_test(firefox walk_${rate} 120 walk ${rate})
endforeach()
quellet_web_engine_test(webkit tone_44100 90 tone 44100)
quellet_web_engine_test(webkit walk_44100 120 walk 44100)

quellet_web_engine_test(chromium suspend 90 suspend 48000)
quellet_web_engine_test(firefox suspend 90 suspend 48000)
quellet_web_engine_test(webkit suspend 90 suspend 44100)
quellet_web_engine_test(chromium hidden 90 hidden 48000)
quellet_web_engine_test(chromium offline 90 offline 48000)
quellet_web_engine_test(firefox offline 90 offline 48000)
quellet_web_engine_test(webkit offline 90 offline 44100)
quellet_web_engine_test(chromium update 90 update 48000)
# page_audit.py: the slider's keys and the page's requests and policy in every engine, each
# file fetched once on a first visit in Chromium and Firefox, axe-core's audit in Chromium.
quellet_web_engine_test(chromium keys 60 keys 48000)
quellet_web_engine_test(firefox keys 60 keys 48000)
quellet_web_engine_test(webkit keys 60 keys 44100)
quellet_web_engine_test(chromium origins 60 origins 48000)
quellet_web_engine_test(firefox origins 60 origins 48000)
quellet_web_engine_test(webkit origins 60 origins 44100)
quellet_web_engine_test(chromium first-visit 60 first-visit 48000)
quellet_web_engine_test(firefox first-visit 60 first-visit 48000)
quellet_web_engine_test(chromium axe 90 axe 48000)
# start_check.py: the first key in every engine, the controls while stopped, and the messages
# of a page that cannot play where each case exists.
foreach(engine chromium firefox webkit)
  set(rate 48000)
  if(engine STREQUAL webkit)
    set(rate 44100)
  endif()
  quellet_web_engine_test(${engine} start_first_key 90 start_first_key ${rate})
  quellet_web_engine_test(${engine} start_stopped 60 start_stopped ${rate})
  quellet_web_engine_test(${engine} start_messages 90 start_messages ${rate})
endforeach()
