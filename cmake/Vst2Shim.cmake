# The VST2 wrapper and the VST2 hosting code include "pluginterfaces/vst2.x/aeffect.h",
# "aeffectx.h" and (in the VST3 wrapper) "vstfxstore.h". We provide them on top of Debian's FST
# headers, generated into the build tree:
#  - aeffect.h and aeffectx.h include FST,
#  - fst.h is FST's header with a fixed-size speaker list (JUCE allocates 8 entries), the pin
#    record at its full 128-byte size (the wrapper writes one byte past FST's shorter record;
#    hosts allocate the full record) and the pin property flags (active 1, stereo 2, use
#    speaker 4) that FST leaves at 0,
#  - vstfxstore.h is our own declaration of the FXB bank record.

set(BRELIX_FST_DIR "/usr/include/pluginterfaces/fst" CACHE PATH "Folder of the FST headers")
set(BRELIX_VST2_SHIM_DIR "${CMAKE_BINARY_DIR}/vst2shim")
set(_shim "${BRELIX_VST2_SHIM_DIR}/pluginterfaces/vst2.x")

if(NOT EXISTS "${BRELIX_FST_DIR}/fst.h")
    message(FATAL_ERROR "FST headers not found in ${BRELIX_FST_DIR} (package fst-dev)")
endif()

file(READ "${BRELIX_FST_DIR}/fst.h" _fst)
string(REPLACE "speakers[];" "speakers[8];" _fst "${_fst}")
set(_pin_end "char shortLabel[8];\n} FST_UNKNOWN(t_fstPinProperties);")
string(FIND "${_fst}" "${_pin_end}" _pin_at)
if(_pin_at EQUAL -1)
    message(FATAL_ERROR "FST's pin record is not where the shim expects it in ${BRELIX_FST_DIR}/fst.h")
endif()
string(REPLACE "${_pin_end}" "char shortLabel[8];\n  char future[48];\n} FST_UNKNOWN(t_fstPinProperties);" _fst "${_fst}")
# FST leaves the pin property flags at 0, so a plug-in built on it cannot say that its outputs
# form a stereo pair (hosts then see two mono outputs). Hosts read them as these bits.
foreach(_flag "PinIsActive;0" "PinIsStereo;1" "PinUseSpeaker;2")
    list(GET _flag 0 _name)
    list(GET _flag 1 _bit)
    string(FIND "${_fst}" "FST_FLAG_UNKNOWN(${_name})," _flag_at)
    if(_flag_at EQUAL -1)
        message(FATAL_ERROR "FST's ${_name} flag is not declared as the shim expects in ${BRELIX_FST_DIR}/fst.h")
    endif()
    string(REPLACE "FST_FLAG_UNKNOWN(${_name})," "FST_FLAG(${_name}, ${_bit})," _fst "${_fst}")
endforeach()
file(CONFIGURE OUTPUT "${_shim}/fst.h" CONTENT "${_fst}" @ONLY)

foreach(_name aeffect.h aeffectx.h)
    file(CONFIGURE OUTPUT "${_shim}/${_name}"
         CONTENT "#pragma once\n#define FST2VST 1\n#include \"fst.h\"\n" @ONLY)
endforeach()

file(CONFIGURE OUTPUT "${_shim}/vstfxstore.h" CONTENT [=[
#pragma once
// FXB bank record, laid out as the documented bank file format: all fields big-endian on disk,
// a 160-byte header followed by the opaque chunk.
// This header may be included inside a namespace, so it includes nothing.

struct fxProgram
{
    int chunkMagic;   // 'CcnK'
    int byteSize;     // size of this record, excluding chunkMagic and byteSize
    int fxMagic;      // 'FxCk' or 'FPCh'
    int version;
    int fxID;
    int fxVersion;
    int numParams;
    char prgName[28];
    union
    {
        float params[1];
        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};

struct fxBank
{
    int chunkMagic;   // 'CcnK'
    int byteSize;     // size of this record, excluding chunkMagic and byteSize
    int fxMagic;      // 'FxBk' or 'FBCh'
    int version;
    int fxID;
    int fxVersion;
    int numPrograms;
    char future[128];
    union
    {
        fxProgram programs[1];
        struct
        {
            int size;
            char chunk[1];
        } data;
    } content;
};
]=] @ONLY)
