// ICU, loaded the first time it is called. Starting the program never needs Unicode
// properties, word breaking or time zones, and mapping ICU's libraries (with their 30 MB
// data library) and resolving their symbols cost every start about as much as the rest
// of the dynamic loading together. Code that calls ICU includes this header instead of
// ICU's: it includes the ICU headers that code uses and turns each ICU function it calls
// into a pointer looked up the first time its call site runs (one check of a local static
// per call afterwards). ICU functions not listed here are not declared on demand: a call
// to one fails to link, and it is added below.
//
// Thread-safe: the libraries are opened once, each call site's pointer is a local static.
#pragma once

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/ucal.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/uvernum.h>

namespace sdk::icu_on_demand {

enum class Library { kCommon, kI18n };

// The function of that name in ICU's library, which is opened on first use. A missing
// library or function ends the process with one line naming it, as the dynamic loader
// does at start for a library it cannot find.
void* Function(Library library, const char* name);

}  // namespace sdk::icu_on_demand

#define ZARVO_ICU_LOOKUP_(library, versioned)                                                \
  ([] {                                                                                      \
    static const auto function = reinterpret_cast<decltype(&::versioned)>(                   \
        ::sdk::icu_on_demand::Function(::sdk::icu_on_demand::Library::library, #versioned)); \
    return function;                                                                         \
  }())
// A second step so that the versioned name (ubrk_open_72) is made before it is quoted.
#define ZARVO_ICU_LOOKUP(library, versioned) ZARVO_ICU_LOOKUP_(library, versioned)
#define ZARVO_ICU_COMMON(name) ZARVO_ICU_LOOKUP(kCommon, U_ICU_ENTRY_POINT_RENAME(name))
#define ZARVO_ICU_I18N(name) ZARVO_ICU_LOOKUP(kI18n, U_ICU_ENTRY_POINT_RENAME(name))

// Each name stays the versioned function's name inside its own expansion.
#undef u_charDirection
#define u_charDirection ZARVO_ICU_COMMON(u_charDirection)
#undef u_charType
#define u_charType ZARVO_ICU_COMMON(u_charType)
#undef u_strFromUTF8
#define u_strFromUTF8 ZARVO_ICU_COMMON(u_strFromUTF8)
#undef u_strToLower
#define u_strToLower ZARVO_ICU_COMMON(u_strToLower)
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
