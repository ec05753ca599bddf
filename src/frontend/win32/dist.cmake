# The Windows distribution, made by the dist target of the Windows build:
#   velkor-VERSION-win64.zip    the programs, the archiver libraries and the
#                               documentation in a folder velkor-VERSION, to
#                               unpack anywhere;
#   velkor-VERSION-setup.exe    the same, installed for the user
#                               (installer.nsi), when makensis is there.
#   cmake -DVERSION= -DOUT= -DPROGRAMS="a;b" -DDOCS="a;b" -DDOCDIR= -DICON=
#         -DNSI= -DMAKENSIS= -P dist.cmake
set(name velkor-${VERSION})
set(stage ${OUT}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/docs)
file(COPY ${PROGRAMS} ${DOCS} DESTINATION ${stage})
file(GLOB pages ${DOCDIR}/*.md)
file(COPY ${pages} DESTINATION ${stage}/docs)

# The installer's list of files: installed with INSTALL defined, deleted
# without it.
file(GLOB_RECURSE staged RELATIVE ${stage} ${stage}/*)
list(SORT staged)
set(lines "")
foreach(file IN LISTS staged)
  string(REPLACE "/" "\\" windows "${file}")
  get_filename_component(folder "${windows}" DIRECTORY)
  string(APPEND lines "!ifdef INSTALL\n  SetOutPath \"$INSTDIR\\${folder}\"\n  File \"${stage}/${file}\"\n"
                      "!else\n  Delete \"$INSTDIR\\${windows}\"\n!endif\n")
endforeach()
string(APPEND lines "!ifdef INSTALL\n  SetOutPath \"$INSTDIR\"\n!else\n  RMDir \"$INSTDIR\\docs\"\n!endif\n")
file(WRITE ${OUT}/files.nsh "${lines}")

set(zip ${OUT}/${name}-win64.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${zip}")
endif()
message(STATUS "${zip}")

if(NOT MAKENSIS)
  message(WARNING "makensis not found (Debian: nsis): no installer")
  return()
endif()
set(setup ${OUT}/${name}-setup.exe)
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DSTAGE=${stage} -DFILES=${OUT}/files.nsh
  -DICON=${ICON} -DOUTFILE=${setup} ${NSI} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makensis could not make ${setup}")
endif()
message(STATUS "${setup}")
