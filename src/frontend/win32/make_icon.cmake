# Turns the icon's drawing (velkor.mvg, ImageMagick's drawing primitives on
# a 256 x 256 canvas) into velkor.ico: one image for each size the tray,
# the taskbar and Explorer ask for at 100 % to 200 % scaling, 32-bit colour
# with alpha. The drawing is made at four times 256 pixels and each size is
# reduced from it by averaging, so every size is drawn from the full
# picture rather than from a smaller one.
#   cmake -DCONVERT=... -DSOURCE=velkor.mvg -DOUTPUT=velkor.ico -P make_icon.cmake
set(sizes 16 20 24 32 40 48 64 256)

file(STRINGS ${SOURCE} lines)
set(drawing "affine 4 0 0 4 0 0")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[ ]*#")
    string(APPEND drawing " ${line}")
  endif()
endforeach()

get_filename_component(work ${OUTPUT} DIRECTORY)
set(work ${work}/icon)
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CONVERT} -size 1024x1024 xc:none -draw "${drawing}" png32:${work}/drawing.png
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ImageMagick could not draw ${SOURCE}")
endif()
set(images)
foreach(size IN LISTS sizes)
  execute_process(COMMAND ${CONVERT} ${work}/drawing.png -filter Box -resize ${size}x${size}
    png32:${work}/${size}.png RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "ImageMagick could not make the ${size} pixel image")
  endif()
  list(APPEND images ${work}/${size}.png)
endforeach()
execute_process(COMMAND ${CONVERT} ${images} ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ImageMagick could not write ${OUTPUT}")
endif()
