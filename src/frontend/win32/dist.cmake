# The Windows distribution, made by the dist target of the Windows build:
#   velkor-VERSION-win64.zip    the programs, the archiver libraries and the
#                               documentation in a folder velkor-VERSION, to
#                               unpack anywhere;
#   velkor-VERSION-setup.exe    the same, installed for the user
#                               (installer.nsi), when makensis is there.
#   cmake -DVERSION= -DOUT= -DPROGRAMS="a;b" -DDOCS="a;b" -DDOCDIR= -DEXAMPLES=
#         -DICON= -DNSI= -DMAKENSIS= -DPANDOC= -DLINKS= -P dist.cmake
set(name velkor-${VERSION})
set(stage ${OUT}/${name})
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/docs ${stage}/examples)
file(COPY ${PROGRAMS} DESTINATION ${stage})

# The documentation as Windows users read it: each Markdown page as an HTML
# page (pandoc), its links to the other pages made links to theirs, and
# the licence as LICENSE.txt.
if(NOT PANDOC)
  message(FATAL_ERROR "the Windows documentation is made with pandoc (Debian: pandoc)")
endif()
function(html page out)
  get_filename_component(title ${page} NAME_WE)
  execute_process(COMMAND ${PANDOC} -s -f gfm -t html5 --lua-filter=${LINKS}
    --metadata=title:${title} --metadata=lang:en -o ${out} ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "pandoc could not make ${out}")
  endif()
endfunction()
foreach(doc IN LISTS DOCS)
  get_filename_component(base ${doc} NAME_WE)
  if(doc MATCHES "\\.md$")
    html(${doc} ${stage}/${base}.html)
  else()
    configure_file(${doc} ${stage}/${base}.txt COPYONLY)
  endif()
endforeach()
file(GLOB pages ${DOCDIR}/*.md)
foreach(page IN LISTS pages)
  get_filename_component(base ${page} NAME_WE)
  html(${page} ${stage}/docs/${base}.html)
endforeach()
file(GLOB examples ${EXAMPLES}/*)
file(COPY ${examples} DESTINATION ${stage}/examples)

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
set(folders "")
foreach(file IN LISTS staged)
  get_filename_component(folder "${file}" DIRECTORY)
  if(folder)
    list(APPEND folders "${folder}")
  endif()
endforeach()
list(REMOVE_DUPLICATES folders)
set(removals "")
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows "${folder}")
  string(APPEND removals "  RMDir \"$INSTDIR\\${windows}\"\n")
endforeach()
string(APPEND lines "!ifdef INSTALL\n  SetOutPath \"$INSTDIR\"\n!else\n${removals}!endif\n")
file(WRITE ${OUT}/files.nsh "${lines}")

set(zip ${OUT}/${name}-win64.zip)
file(REMOVE ${zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${name}
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${zip}")
endif()
message(STATUS "${zip}")

# The MSI for managed installs (wixl, from msitools): the same files for
# every user of the machine in Program Files\Velkor, a Start menu entry and
# the association in the machine's classes; msiexec /x takes all of it
# away again. Deployed with msiexec /i velkor-VERSION-x64.msi /qn.
if(NOT WIXL)
  message(WARNING "wixl not found (Debian: wixl): no MSI")
else()
set(dirs "INSTALLDIR")
set(INSTALLDIR_name "")
set(components "")
set(refs "")
set(index 0)
# Each file is a component of its own, in the directory element of its
# folder; the folders of the stage become nested directory elements.
set(folder_xml "")
foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "dir_${folder}" id)
  set(${id}_files "")
endforeach()
set(dir__files "")
foreach(file IN LISTS staged)
  math(EXPR index "${index} + 1")
  get_filename_component(folder "${file}" DIRECTORY)
  string(MAKE_C_IDENTIFIER "dir_${folder}" id)
  if(NOT folder)
    set(id dir_)
  endif()
  set(xml "          <Component Id=\"c${index}\" Guid=\"*\" Win64=\"yes\"><File Id=\"f${index}\" Source=\"${name}/${file}\" KeyPath=\"yes\"/></Component>\n")
  string(APPEND ${id}_files "${xml}")
  string(APPEND refs "      <ComponentRef Id=\"c${index}\"/>\n")
endforeach()
foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "dir_${folder}" id)
  string(APPEND folder_xml "          <Directory Id=\"${id}\" Name=\"${folder}\">\n${${id}_files}          </Directory>\n")
endforeach()
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
configure_file(${WXS} ${OUT}/velkor.wxs @ONLY)
set(msi ${OUT}/${name}-x64.msi)
execute_process(COMMAND ${WIXL} -a x64 -o ${msi} velkor.wxs WORKING_DIRECTORY ${OUT} RESULT_VARIABLE failed ERROR_VARIABLE said)
if(failed)
  message(FATAL_ERROR "wixl could not make ${msi}: ${said}")
endif()
message(STATUS "${msi}")
endif()

if(NOT MAKENSIS)
  message(WARNING "makensis not found (Debian: nsis): no installer")
  return()
endif()
set(setup ${OUT}/${name}-setup.exe)
# The installed size, in KiB, for the list of installed programs.
set(size 0)
foreach(file IN LISTS staged)
  file(SIZE ${stage}/${file} bytes)
  math(EXPR size "${size} + (${bytes} + 1023) / 1024")
endforeach()
execute_process(COMMAND ${MAKENSIS} -V2 -DVERSION=${VERSION} -DSTAGE=${stage} -DFILES=${OUT}/files.nsh
  -DSIZE_KB=${size} -DEXAMPLES_DIR=examples
  -DICON=${ICON} -DOUTFILE=${setup} ${NSI} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "makensis could not make ${setup}")
endif()
message(STATUS "${setup}")

