#!/bin/sh
# quellet-render.exe under Wine, as a plain command for the capture analysis: the engine's
# reference rendering with the same C library as the program.
exec wine "${QUELLET_RENDER:?}" 2>/dev/null
