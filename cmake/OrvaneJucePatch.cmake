# Debian's JUCE, compiled from a copy of its modules in the build tree with our patches applied
# (OV_JUCE_PATCHES, unified diffs against the modules folder). Every hunk must match exactly one
# place, or the configure stops: a JUCE update cannot silently drop a fix. Nothing of JUCE is
# committed. find_package(JUCE) then loads Debian's package config pointed at the copy, so every
# JUCE target (ov_juce and each plug-in's juce_audio_plugin_client) compiles the patched sources.

set(OV_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-vst3-input-mapping.patch")
if(WIN32)
    list(APPEND OV_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-jpeg-mingw.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-vblank-pacing-windows.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-standalone-no-output-windows.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-menu-focus-windows.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-idle-vblank-windows.patch")
else()
    list(APPEND OV_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-menu-focus-linux.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-opaque-repaint-linux.patch"
                                "${CMAKE_CURRENT_LIST_DIR}/juce-idle-vblank-linux.patch")
endif()

if(CMAKE_CROSSCOMPILING)
    # Debian's package of the build machine, outside the cross root: its juceaide runs here as
    # it is, and its modules compile for any target.
    find_file(ov_debian_juce_config JUCEConfig.cmake
        PATHS /usr
        PATH_SUFFIXES "lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/JUCE-7.0.5"
                      "lib/cmake/JUCE-7.0.5"
        NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE REQUIRED)
else()
    find_file(ov_debian_juce_config JUCEConfig.cmake
        PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-7.0.5" "lib/cmake/JUCE-7.0.5"
        NO_CACHE REQUIRED)
endif()
get_filename_component(ov_debian_juce_cmake_dir "${ov_debian_juce_config}" DIRECTORY)
file(READ "${ov_debian_juce_config}" ov_juce_config_text)
if(NOT ov_juce_config_text MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
    message(FATAL_ERROR "${ov_debian_juce_config} does not set JUCE_MODULES_DIR")
endif()
set(ov_debian_juce_modules "${CMAKE_MATCH_1}")
set(OV_JUCE_COPY "${CMAKE_BINARY_DIR}/juce/modules")

# Cuts the text in `text_var` after the first newline that `marker` follows: what comes before
# goes to `head_var`, the rest stays in `text_var` (empty when there is no such newline).
function(ov_cut text_var marker head_var)
    string(FIND "${${text_var}}" "\n${marker}" at)
    if(at EQUAL -1)
        set(${head_var} "${${text_var}}" PARENT_SCOPE)
        set(${text_var} "" PARENT_SCOPE)
    else()
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${${text_var}}" 0 ${at} head)
        string(SUBSTRING "${${text_var}}" ${at} -1 rest)
        set(${head_var} "${head}" PARENT_SCOPE)
        set(${text_var} "${rest}" PARENT_SCOPE)
    endif()
endfunction()

# Applies the hunks of one file's section of a patch to `content_var`.
function(ov_apply_hunks content_var file hunks patch)
    set(content "${${content_var}}")
    while(NOT hunks STREQUAL "")
        ov_cut(hunks "@@" hunk)
        set(old "")
        set(new "")
        ov_cut(hunk "" header) # the @@ line
        while(NOT hunk STREQUAL "")
            ov_cut(hunk "" line)
            string(REGEX REPLACE "\n$" "" line "${line}")
            if(line MATCHES "^-")
                string(SUBSTRING "${line}" 1 -1 text)
                string(APPEND old "${text}\n")
            elseif(line MATCHES "^\\+")
                string(SUBSTRING "${line}" 1 -1 text)
                string(APPEND new "${text}\n")
            elseif(line STREQUAL "")
                string(APPEND old "\n") # an empty context line whose space was trimmed
                string(APPEND new "\n")
            elseif(line MATCHES "^ ")
                string(SUBSTRING "${line}" 1 -1 text)
                string(APPEND old "${text}\n")
                string(APPEND new "${text}\n")
            endif()
        endwhile()
        string(FIND "${content}" "${old}" at)
        set(count 0)
        if(NOT at EQUAL -1)
            math(EXPR rest "${at} + 1")
            string(SUBSTRING "${content}" ${rest} -1 tail)
            string(FIND "${tail}" "${old}" again)
            set(count 1)
            if(NOT again EQUAL -1)
                set(count 2)
            endif()
        endif()
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "${patch}: a hunk for ${file} matches ${count} places in "
                                "${ov_debian_juce_modules}/${file}, not one; this JUCE differs "
                                "from the one the patch was made for:\n${old}")
        endif()
        string(LENGTH "${old}" oldLength)
        math(EXPR end "${at} + ${oldLength}")
        string(SUBSTRING "${content}" 0 ${at} head)
        string(SUBSTRING "${content}" ${end} -1 tail)
        set(content "${head}${new}${tail}")
    endwhile()
    set(${content_var} "${content}" PARENT_SCOPE)
endfunction()

# Patched text of every file the patches name, into ov_patched_<n> / ov_patched_files.
set(ov_patched_files "")
set(ov_patched_count 0)
foreach(patch IN LISTS OV_JUCE_PATCHES)
    file(READ "${patch}" text)
    set(text "\n${text}")
    ov_cut(text "--- " description)
    if(text STREQUAL "")
        message(FATAL_ERROR "${patch} holds no unified diff")
    endif()
    while(NOT text STREQUAL "")
        # One file's section: "--- a/<file>", "+++ b/<file>", its hunks, up to the next "--- ".
        ov_cut(text "--- " section)
        if(NOT section MATCHES "^--- [^\n]*\n\\+\\+\\+ b/([^\n\t]+)[^\n]*\n(@@.*)$")
            message(FATAL_ERROR "${patch}: cannot read the file header of\n${section}")
        endif()
        set(file "${CMAKE_MATCH_1}")
        set(hunks "${CMAKE_MATCH_2}")
        if(NOT EXISTS "${ov_debian_juce_modules}/${file}")
            message(FATAL_ERROR "${patch}: ${ov_debian_juce_modules}/${file} does not exist")
        endif()
        list(FIND ov_patched_files "${file}" index)
        if(index EQUAL -1)
            file(READ "${ov_debian_juce_modules}/${file}" content)
            set(index ${ov_patched_count})
            math(EXPR ov_patched_count "${ov_patched_count} + 1")
            list(APPEND ov_patched_files "${file}")
        else()
            set(content "${ov_patched_${index}}")
        endif()
        ov_apply_hunks(content "${file}" "${hunks}" "${patch}")
        set(ov_patched_${index} "${content}")
    endwhile()
endforeach()

# The copy keeps Debian's timestamps (file(COPY) skips unchanged files) and a patched file is
# only rewritten when its text changes, so a reconfigure rebuilds nothing and ccache still hits.
set(ov_exclude "")
foreach(file IN LISTS ov_patched_files)
    string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" escaped "${file}")
    list(APPEND ov_exclude REGEX "/${escaped}$" EXCLUDE)
endforeach()
file(COPY "${ov_debian_juce_modules}/" DESTINATION "${OV_JUCE_COPY}" ${ov_exclude})
# A file patched by the last configure and not by this one is back to Debian's text with Debian's
# older timestamp: touch it, or the build would keep the objects compiled from the patched text.
set(ov_patched_list "${CMAKE_BINARY_DIR}/juce/patched-files.txt")
if(EXISTS "${ov_patched_list}")
    file(STRINGS "${ov_patched_list}" previously)
    foreach(file IN LISTS previously)
        if(NOT file IN_LIST ov_patched_files AND EXISTS "${OV_JUCE_COPY}/${file}")
            file(TOUCH "${OV_JUCE_COPY}/${file}")
        endif()
    endforeach()
endif()
string(REPLACE ";" "\n" ov_patched_lines "${ov_patched_files}")
file(WRITE "${ov_patched_list}" "${ov_patched_lines}\n")

# file(READ) drops carriage returns: a file with CRLF line ends gets them back.
string(ASCII 13 ov_cr)
set(index 0)
foreach(file IN LISTS ov_patched_files)
    set(destination "${OV_JUCE_COPY}/${file}")
    file(READ "${ov_debian_juce_modules}/${file}" head HEX LIMIT 4096)
    string(REGEX REPLACE "(..)" "\\1 " head "${head}")
    string(FIND "${head}" "0d 0a " crlf)
    if(NOT crlf EQUAL -1)
        string(REPLACE "\n" "${ov_cr}\n" ov_patched_${index} "${ov_patched_${index}}")
    endif()
    set(existing "")
    if(EXISTS "${destination}")
        file(READ "${destination}" existing HEX)
    endif()
    string(HEX "${ov_patched_${index}}" wanted)
    if(NOT "${existing}" STREQUAL "${wanted}")
        file(WRITE "${destination}" "${ov_patched_${index}}")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

# Debian's package config with the modules path pointed at the copy.
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${ov_debian_juce_cmake_dir}" ov_juce_config_text
       "${ov_juce_config_text}")
string(REPLACE "\"${ov_debian_juce_modules}" "\"${OV_JUCE_COPY}" ov_juce_config_text
       "${ov_juce_config_text}")
string(FIND "${ov_juce_config_text}" "\"${ov_debian_juce_modules}" left)
if(NOT left EQUAL -1)
    message(FATAL_ERROR "${ov_debian_juce_config} still names ${ov_debian_juce_modules}")
endif()
set(ov_juce_config_dir "${CMAKE_BINARY_DIR}/juce/cmake")
file(WRITE "${ov_juce_config_dir}/JUCEConfig.cmake" "${ov_juce_config_text}")
configure_file("${ov_debian_juce_cmake_dir}/JUCEConfigVersion.cmake"
               "${ov_juce_config_dir}/JUCEConfigVersion.cmake" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OV_JUCE_PATCHES})

set(JUCE_DIR "${ov_juce_config_dir}" CACHE PATH "JUCE's package config (the patched copy)" FORCE)
find_package(JUCE 7.0.5 CONFIG REQUIRED NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
             PATHS "${ov_juce_config_dir}")
if(NOT "${JUCE_MODULES_DIR}" STREQUAL "${OV_JUCE_COPY}")
    message(FATAL_ERROR "JUCE's modules come from ${JUCE_MODULES_DIR}, not the patched copy")
endif()
