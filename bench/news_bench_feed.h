// The feed both news benchmarks lay out: 500 articles whose tiles measure their titles and
// vary in height, so a layout and a scroll meet tiles of many sizes.
#pragma once

#include <string>

namespace news_bench {

inline constexpr int kArticles = 500;

inline constexpr char kTile[] =
    "pad = 12\n"
    "font('Open Sans', 16, 700, 0)\n"
    "th = measuretext('{{: title}}', 'left', width() - 2 * pad)\n"
    "size(width(), {{: h}} + th)\n";

// The article list the service would send for that feed.
inline std::string ArticleList() {
  std::string text = R"({"started_at": 1767225000, "articles": [)";
  for (int i = 0; i < kArticles; i++)
    text += (i ? "," : "") + std::string(R"({"id": "a)") + std::to_string(i) +
            R"(", "title": "A headline of some length", "h": )" + std::to_string(60 + (i * 37) % 140) + "}";
  return text + "]}";
}

}  // namespace news_bench
