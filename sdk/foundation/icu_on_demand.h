// ICU, opened the first time it is called (see sdk/foundation/library_on_demand.h): Unicode
// properties, word breaking and time zones are not needed to start the program, and ICU's
// libraries (with their 30 MB data library) cost every start as much as the rest of the
// dynamic loading together. Code that calls ICU includes this header instead of ICU's.
#pragma once

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uvernum.h>

#include "sdk/foundation/library_on_demand.h"

// The libraries' file names carry the major version of the headers built against, as
// their functions' names do.
#define ZARVO_ICU_COMMON(name) ZARVO_ON_DEMAND("libicuuc.so." U_ICU_VERSION_SHORT, U_ICU_ENTRY_POINT_RENAME(name))
#define ZARVO_ICU_I18N(name) ZARVO_ON_DEMAND("libicui18n.so." U_ICU_VERSION_SHORT, U_ICU_ENTRY_POINT_RENAME(name))

// Each name stays the versioned function's name inside its own expansion.
#undef u_charDirection
#define u_charDirection ZARVO_ICU_COMMON(u_charDirection)
#undef u_charType
#define u_charType ZARVO_ICU_COMMON(u_charType)
#undef u_getBidiPairedBracket
#define u_getBidiPairedBracket ZARVO_ICU_COMMON(u_getBidiPairedBracket)
#undef u_strFromUTF8
#define u_strFromUTF8 ZARVO_ICU_COMMON(u_strFromUTF8)
#undef u_strToUTF8
#define u_strToUTF8 ZARVO_ICU_COMMON(u_strToUTF8)
#undef u_strToLower
#define u_strToLower ZARVO_ICU_COMMON(u_strToLower)
#undef u_strToUpper
#define u_strToUpper ZARVO_ICU_COMMON(u_strToUpper)
#undef u_strToTitle
#define u_strToTitle ZARVO_ICU_COMMON(u_strToTitle)
#undef ubidi_close
#define ubidi_close ZARVO_ICU_COMMON(ubidi_close)
#undef ubidi_countRuns
#define ubidi_countRuns ZARVO_ICU_COMMON(ubidi_countRuns)
#undef ubidi_getVisualRun
#define ubidi_getVisualRun ZARVO_ICU_COMMON(ubidi_getVisualRun)
#undef ubidi_openSized
#define ubidi_openSized ZARVO_ICU_COMMON(ubidi_openSized)
#undef ubidi_setPara
#define ubidi_setPara ZARVO_ICU_COMMON(ubidi_setPara)
#undef ublock_getCode
#define ublock_getCode ZARVO_ICU_COMMON(ublock_getCode)
#undef ubrk_clone
#define ubrk_clone ZARVO_ICU_COMMON(ubrk_clone)
#undef ubrk_close
#define ubrk_close ZARVO_ICU_COMMON(ubrk_close)
#undef ubrk_current
#define ubrk_current ZARVO_ICU_COMMON(ubrk_current)
#undef ubrk_first
#define ubrk_first ZARVO_ICU_COMMON(ubrk_first)
#undef ubrk_getBinaryRules
#define ubrk_getBinaryRules ZARVO_ICU_COMMON(ubrk_getBinaryRules)
#undef ubrk_getRuleStatus
#define ubrk_getRuleStatus ZARVO_ICU_COMMON(ubrk_getRuleStatus)
#undef ubrk_next
#define ubrk_next ZARVO_ICU_COMMON(ubrk_next)
#undef ubrk_open
#define ubrk_open ZARVO_ICU_COMMON(ubrk_open)
#undef ubrk_preceding
#define ubrk_preceding ZARVO_ICU_COMMON(ubrk_preceding)
#undef ubrk_setText
#define ubrk_setText ZARVO_ICU_COMMON(ubrk_setText)
#undef unorm2_composePair
#define unorm2_composePair ZARVO_ICU_COMMON(unorm2_composePair)
#undef unorm2_getNFCInstance
#define unorm2_getNFCInstance ZARVO_ICU_COMMON(unorm2_getNFCInstance)
#undef uscript_getScript
#define uscript_getScript ZARVO_ICU_COMMON(uscript_getScript)
#undef uscript_getShortName
#define uscript_getShortName ZARVO_ICU_COMMON(uscript_getShortName)
#undef ucal_close
#define ucal_close ZARVO_ICU_I18N(ucal_close)
#undef ucal_get
#define ucal_get ZARVO_ICU_I18N(ucal_get)
#undef ucal_open
#define ucal_open ZARVO_ICU_I18N(ucal_open)
#undef ucal_setMillis
#define ucal_setMillis ZARVO_ICU_I18N(ucal_setMillis)
#undef udat_close
#define udat_close ZARVO_ICU_I18N(udat_close)
#undef udat_format
#define udat_format ZARVO_ICU_I18N(udat_format)
#undef udat_open
#define udat_open ZARVO_ICU_I18N(udat_open)
#undef udat_parse
#define udat_parse ZARVO_ICU_I18N(udat_parse)
#undef udat_setLenient
#define udat_setLenient ZARVO_ICU_I18N(udat_setLenient)
#undef udatpg_close
#define udatpg_close ZARVO_ICU_I18N(udatpg_close)
#undef udatpg_getBestPattern
#define udatpg_getBestPattern ZARVO_ICU_I18N(udatpg_getBestPattern)
#undef udatpg_open
#define udatpg_open ZARVO_ICU_I18N(udatpg_open)
