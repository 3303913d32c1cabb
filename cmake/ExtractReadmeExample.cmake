# cmake -DREADME=<README.md> -DSECTION=<heading text> -DLANGUAGE=<fence tag>
#       -DOUTPUT=<file> -P ExtractReadmeExample.cmake
# Writes the first ```<LANGUAGE> block of the README section whose heading
# (any level) is SECTION into OUTPUT, as it stands. OUTPUT is rewritten only
# when the example changed, so that an edit elsewhere in the README rebuilds
# nothing. Fails when the section or its block is missing.

foreach(variable README SECTION LANGUAGE OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ExtractReadmeExample.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${README} text)
string(FIND "${text}" "# ${SECTION}\n" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "${README}: no section \"${SECTION}\"")
endif()
string(SUBSTRING "${text}" ${heading} -1 section)
string(LENGTH "# ${SECTION}\n" heading_length)
string(SUBSTRING "${section}" ${heading_length} -1 section)
# The section ends at the next heading of any level (a line of #s and a
# space; C++ lines such as #include have no space after the #).
string(LENGTH "${section}" section_end)
foreach(level "# " "## " "### " "#### ")
  string(FIND "${section}" "\n${level}" next)
  if(next GREATER -1 AND next LESS section_end)
    set(section_end ${next})
  endif()
endforeach()
string(SUBSTRING "${section}" 0 ${section_end} section)

set(fence "\n```${LANGUAGE}\n")
string(FIND "${section}" "${fence}" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README}: no ```${LANGUAGE} block in the section \"${SECTION}\"")
endif()
string(LENGTH "${fence}" fence_length)
math(EXPR start "${start} + ${fence_length}")
string(SUBSTRING "${section}" ${start} -1 block)
string(FIND "${block}" "\n```" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${README}: the ```${LANGUAGE} block of \"${SECTION}\" does not end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${block}" 0 ${end} example)

set(previous "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
endif()
if(NOT previous STREQUAL example)
  file(WRITE ${OUTPUT} "${example}")
endif()
