// The report a laid-out article page gives of itself: a query text of key=value pairs
// joined by "&" ("total=3&page=1&orientation=0&full={{0, 0}, {100, 40}}|0.5|Read"), read
// into a call of the renderer's reportPage.
//
// The keys: "total" (the article's page count) and "page" (the 1-based page laid out),
// both required; "wait" ("1": the page still waits for content); "orientation" (an
// integer, -1 when missing or no number); "full" (the full-article link: a rectangle
// text, "|", optionally an alignment number and "|", then the title).
//
// The page's script writes these numbers, so they are not trusted: "total" and "page"
// must be whole numbers from 1 to kMaxArticlePages and the page no later than the total,
// else the report is refused (a huge count would have the article view build that many
// pages).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "news/article/news_article_full_button.h"

class NewsArticleRenderer;

// The most pages an article report may give.
inline constexpr uint32_t kMaxArticlePages = 100;

// The pairs of a query: split at "&", each pair at its first "="; the value has "+" made
// a blank and its percent escapes decoded as UTF-8; a later key replaces an earlier one.
// A pair without "=", or whose value does not decode, is left out.
std::map<std::string, std::string> NewsArticleParseQueryString(std::string_view query);

// The link of a "full" value; null when the value holds no "|".
std::shared_ptr<NewsArticleFullButton> NewsArticleParseFullButton(std::string_view value);

// Reads the report and hands it to the renderer; false (and nothing reaches the renderer)
// when it is refused.
bool NewsArticleReportPage(NewsArticleRenderer& renderer, const std::string& articleId, std::string_view query);
