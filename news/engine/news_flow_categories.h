// The engine's editions and categories: the country and language pairs the service
// offers, the categories of the selected pair with their icons at the device's size, the
// user's hidden categories and the hint they give the top stories, and the default pair
// for a new user.
//
// Lists are owned by the engine and replaced whole when the service sends new ones; a
// pointer read from a getter is valid until the next list of its kind is installed (the
// listener's categoriesUpdated or countriesAndLanguagesUpdated says so). Strings belong to
// their record. Every getter answers null (or false) for a null record.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "news/engine/news_flow_record.h"

// --- Categories ---
NewsFlowCategory* NewsFlow_getCategories(NewsFlow* flow);
NewsFlowCategory* NewsFlowCategory_getNext(NewsFlowCategory* category);
const char* NewsFlowCategory_getCode(NewsFlowCategory* category);
const char* NewsFlowCategory_getName(NewsFlowCategory* category);
// True for null (top stories) and for the code "top".
bool NewsFlowCategory_isTop(NewsFlowCategory* category);
bool NewsFlowCategory_isIgnored(NewsFlowCategory* category);
// A change rebuilds the category hint.
void NewsFlowCategory_setIgnored(NewsFlowCategory* category, bool hidden);
// Newly allocated (malloc) path of the chosen icon's file, or null when it is not in the
// cache; a file found gone is fetched again.
char* NewsFlowCategory_getIconPath(NewsFlowCategory* category);
// Path of the mono (true) or colour (false) icon's file, or null.
char* NewsFlowCategory_getIconPathForState(NewsFlowCategory* category, bool mono);
NewsFlowCategory* NewsFlow_findCategory(NewsFlow* flow, const char* code);
// The current category; null before categories are known.
NewsFlowCategory* NewsFlow_getCategory(NewsFlow* flow);
// Null means top stories. Another category clears the articles.
void NewsFlow_setCategory(NewsFlow* flow, NewsFlowCategory* category);

// --- Country and language pairs ---
NewsFlowCountryLanguage* NewsFlow_getCountryLanguages(NewsFlow* flow);
NewsFlowCountryLanguage* NewsFlowCountryLanguage_getNext(NewsFlowCountryLanguage* pair);
NewsFlowCountry* NewsFlowCountryLanguage_getCountry(NewsFlowCountryLanguage* pair);
NewsFlowLanguage* NewsFlowCountryLanguage_getLanguage(NewsFlowCountryLanguage* pair);
const char* NewsFlowCountry_getCode(NewsFlowCountry* country);
const char* NewsFlowCountry_getName(NewsFlowCountry* country);
const char* NewsFlowLanguage_getCode(NewsFlowLanguage* language);
const char* NewsFlowLanguage_getName(NewsFlowLanguage* language);
NewsFlowCountryLanguage* NewsFlow_findCountryLanguage(NewsFlow* flow, const char* country, const char* language);
// The country (language) of the first pair with that code.
NewsFlowCountry* NewsFlow_findCountry(NewsFlow* flow, const char* code);
NewsFlowLanguage* NewsFlow_findLanguage(NewsFlow* flow, const char* code);
NewsFlowCountryLanguage* NewsFlow_getCountryLanguage(NewsFlow* flow);
// Selects the edition: clears the articles and loads the pair's cached category list, or
// asks for it.
void NewsFlow_setCountryLanguage(NewsFlow* flow, NewsFlowCountryLanguage* pair);
// The pair a user without a choice of their own gets: from the saved codes, the preferred
// language ("ll" or "ll-CC"), the locale's country and language, and the carrier's mobile
// country code (0: none), in that order; every text may be null. Null when the list is
// empty.
NewsFlowCountryLanguage* NewsFlow_chooseCountryLanguage(NewsFlow* flow, const char* savedCountry,
                                                        const char* savedLanguage, const char* preferredLanguage,
                                                        const char* localeCountry, const char* localeLanguage,
                                                        uint32_t mobileCountryCode);

// --- Engine internals ---
// What a fetch slot of the image queue fetches (its data[0]): the chosen, colour or mono
// icon of the category it targets. Article pictures use values from 8 on.
enum : uint8_t { kNewsFlowFetchChosenIcon = 1, kNewsFlowFetchColourIcon = 2, kNewsFlowFetchMonoIcon = 3 };

// A category of a category-list reply, with its colour and mono icons picked (a chosen icon
// is picked later); null when the element is not a valid category. olderForm reads the
// entries an earlier version of the engine kept ("uri" and "inactive").
NewsFlowCategory* NewsFlowCategory_parse(NewsFlow* flow, const cJSON* element, bool olderForm);
void NewsFlowCategory_freeList(NewsFlowCategory* category);
// The icon of that size class: the smallest colour icon whose longer side reaches size,
// else the colour icon (also while the size is unknown, 0).
uint32_t NewsFlowCategory_pickChosenIcon(const NewsFlowCategory* category, uint32_t size);
// Installs a parsed list (taking it) as the engine's categories: the current category and
// the hidden flags carry over by code, the icons are checked, listeners are told.
void NewsFlow_installCategories(NewsFlow* flow, NewsFlowCategory* list, const char* version);
// Reads a category-list reply; false (the old list stays) when it is not a valid list.
bool NewsFlow_loadCategories(NewsFlow* flow, const char* text, size_t length);
// Loads the selected pair's category-list entry; false when it is missing or not a valid
// list (an invalid entry is removed).
bool NewsFlow_loadCategoryList(NewsFlow* flow);
// The country-list reply; false (the old list stays) when it is not a valid list.
bool NewsFlow_installCountries(NewsFlow* flow, const char* body, size_t length);
void NewsFlow_buildCategoryHint(NewsFlow* flow);
// Picks every category's chosen icon again for the engine's icon size, reporting icons
// that became present.
void NewsFlow_pickChosenIcons(NewsFlow* flow);
// Whether every category's chosen icon is present (kept in iconsReady).
bool NewsFlow_checkIconsReady(NewsFlow* flow);
// Writes a data: URL's bytes into the cache entry of that name.
bool NewsFlow_storeDataURL(NewsFlow* flow, const char* url, const char* name);
bool NewsFlow_isDataURL(const char* url);
// The image queue: the category icons (chosen icons first while some are missing, then the
// colour and mono icons), then the article pictures, until the queue is full.
void NewsFlow_runImageQueue(NewsFlow* flow);

// The pairs of an array of {"country": {"code", "name"}, "language": {...}}; false when
// any element is not such a pair. An empty array gives an empty list.
bool NewsFlowCountryLanguage_parseList(const cJSON* array, NewsFlowCountryLanguage** list);
void NewsFlowCountryLanguage_freeList(NewsFlowCountryLanguage* pair);
