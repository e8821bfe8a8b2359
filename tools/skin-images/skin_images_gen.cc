// Draws the skin's pictures into a bundle folder: the menu icons of both menu styles (the
// bright style's "-black" variants in black, the dark style's in white), the history page's
// clear buttons, timeline, milestone and empty picture, the toolbar's icons, the padlocks,
// the Ruvak strip, the suggestion list's marks and default engine icon, the start page's
// parallax background and layers, the tab gallery's page sketch and trash can, the Speed
// Dial's trash can, placeholder, bookmarks book and page button, the built-in themes'
// start-page pictures, thumbnails and bubble layers, the theme gallery's mark of the
// current theme, the keyboard accessory's keys, slider and marks, and the news row's gear
// and arrow. Each icon is written at scale 1 ("name.png") and scale 2 ("name@2x.png") from
// one vector drawing; a theme picture named with ".jpg" is written as that JPEG file, any
// other as "name.png".
#include <cairo.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "toolkit/themes/built_in_skins.h"
#include "toolkit/themes/built_in_themes.h"
#include "toolkit/themes/main_menu_style.h"
#include "tools/cli/cli.h"

namespace {

const cli::Program kProgram("skin-images-gen",
                            "usage: skin-images-gen BUNDLE\n"
                            "Draws the skin's pictures (menu icons, history buttons, toolbar icons,\n"
                            "padlocks, the Ruvak strip, the suggestion list's marks and engine icon,\n"
                            "start-page background and parallax layers, the tab gallery's sketch\n"
                            "and trash can, theme pictures and thumbnails, the QR code activity,\n"
                            "reader buttons and marks, the keyboard accessory's keys and slider, the\n"
                            "news row's gear and arrow, the browsing-mode icons and image-quality\n"
                            "samples, the welcome screen's pictures) into the folder BUNDLE/skin.\n");

constexpr double kPi = 3.14159265358979323846;

// A drawing in a square of 24 units; the caller has set the colour and line width.
using Drawing = std::function<void(cairo_t*)>;

void Polyline(cairo_t* cr, std::initializer_list<double> xy, bool close = false) {
  auto it = xy.begin();
  cairo_move_to(cr, it[0], it[1]);
  for (it += 2; it != xy.end(); it += 2) cairo_line_to(cr, it[0], it[1]);
  if (close) cairo_close_path(cr);
  cairo_stroke(cr);
}

void Circle(cairo_t* cr, double x, double y, double r, bool fill = false) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * kPi);
  fill ? cairo_fill(cr) : cairo_stroke(cr);
}

// One drawing per menu icon, in the order of MainMenuIcon.
std::vector<Drawing> MenuIconDrawings() {
  return {
      [](cairo_t* cr) {
        Polyline(cr, {9, 6, 15, 12, 9, 18});
      },                 // arrow
      [](cairo_t* cr) {  // add
        Polyline(cr, {12, 5, 12, 19});
        Polyline(cr, {5, 12, 19, 12});
      },
      [](cairo_t* cr) {
        Polyline(cr, {15, 6, 9, 12, 15, 18});
      },                 // back
      [](cairo_t* cr) {  // ruvak: a gauge
        cairo_new_sub_path(cr);
        cairo_arc(cr, 12, 14, 8, kPi, 2 * kPi);
        cairo_stroke(cr);
        Polyline(cr, {12, 14, 16, 9});
      },
      [](cairo_t* cr) {  // kesto: squeezed from both sides
        Polyline(cr, {3, 12, 9, 12});
        Polyline(cr, {6, 9, 9, 12, 6, 15});
        Polyline(cr, {21, 12, 15, 12});
        Polyline(cr, {18, 9, 15, 12, 18, 15});
      },
      [](cairo_t* cr) {  // wifi
        for (double r : {5.0, 10.0, 15.0}) {
          cairo_new_sub_path(cr);
          cairo_arc(cr, 12, 20, r, 1.25 * kPi, 1.75 * kPi);
          cairo_stroke(cr);
        }
        Circle(cr, 12, 20, 1.5, true);
      },
      [](cairo_t* cr) {  // share
        Polyline(cr, {8, 10, 6, 10, 6, 20, 18, 20, 18, 10, 16, 10});
        Polyline(cr, {12, 3, 12, 14});
        Polyline(cr, {8.5, 6.5, 12, 3, 15.5, 6.5});
      },
      [](cairo_t* cr) {  // find in page
        Circle(cr, 10, 10, 6);
        Polyline(cr, {14.5, 14.5, 20, 20});
      },
      [](cairo_t* cr) {  // speed dial: four tiles
        for (double x : {5.0, 13.0})
          for (double y : {5.0, 13.0}) {
            cairo_rectangle(cr, x, y, 6, 6);
            cairo_stroke(cr);
          }
      },
      [](cairo_t* cr) {
        Polyline(cr, {3, 6, 9, 6, 11, 8, 21, 8, 21, 19, 3, 19}, true);
      },  // folder
      [](cairo_t* cr) {
        Polyline(cr, {7, 4, 17, 4, 17, 20, 12, 16, 7, 20}, true);
      },                 // bookmarks
      [](cairo_t* cr) {  // empty bookmark list: a ribbon, dashed
        double dash = 2;
        cairo_set_dash(cr, &dash, 1, 0);
        Polyline(cr, {7, 4, 17, 4, 17, 20, 12, 16, 7, 20}, true);
      },
      [](cairo_t* cr) {  // save for offline: down into a tray
        Polyline(cr, {12, 3, 12, 14});
        Polyline(cr, {8.5, 10.5, 12, 14, 15.5, 10.5});
        Polyline(cr, {5, 15, 5, 20, 19, 20, 19, 15});
      },
      [](cairo_t* cr) {  // settings: a gear
        Circle(cr, 12, 12, 3);
        Circle(cr, 12, 12, 6.5);
        for (int i = 0; i < 8; i++) {
          double a = i * kPi / 4;
          Polyline(cr, {12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a), 12 + 9 * std::cos(a), 12 + 9 * std::sin(a)});
        }
      },
  };
}

class Writer {
 public:
  explicit Writer(std::string bundle) : bundle_(std::move(bundle)) {}

  // "<bundle>/<name>.png" of `size` x `size` pixels times `scale`, the drawing scaled from
  // 24 units; `name` may hold folders. False with the reason in error() on failure.
  bool square(const std::string& name, double size, int scale, const std::function<void(cairo_t*)>& draw) {
    return picture(name + (scale == 2 ? "@2x" : ""), int(size * scale), int(size * scale), [&](cairo_t* cr) {
      cairo_scale(cr, size * scale / 24, size * scale / 24);
      draw(cr);
    });
  }

  // "<bundle>/<name>.png", or "<bundle>/<name>" as an opaque JPEG of the quality when the
  // name ends in ".jpg".
  bool picture(const std::string& name, int width, int height, const std::function<void(cairo_t*)>& draw,
               int jpegQuality = 90) {
    bool jpeg = name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
    std::string path = bundle_ + "/" + name + (jpeg ? "" : ".png");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) return failed(path, ec.message());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    bool ok = true;
    if (jpeg) {
      ok = writeJpeg(surface, path, jpegQuality);
    } else {
      cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
      if (status != CAIRO_STATUS_SUCCESS) ok = failed(path, cairo_status_to_string(status));
    }
    cairo_surface_destroy(surface);
    return ok;
  }

  const std::string& error() const { return error_; }

 private:
  // The surface's colours (its alpha dropped) at the quality.
  bool writeJpeg(cairo_surface_t* surface, const std::string& path, int quality) {
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return failed(path, std::strerror(errno));
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
      // Cairo keeps native-endian 0xAARRGGBB words.
      const uint32_t* pixels = reinterpret_cast<const uint32_t*>(data + size_t(info.next_scanline) * stride);
      for (int x = 0; x < width; x++) {
        row[size_t(x) * 3] = (pixels[x] >> 16) & 0xFF;
        row[size_t(x) * 3 + 1] = (pixels[x] >> 8) & 0xFF;
        row[size_t(x) * 3 + 2] = pixels[x] & 0xFF;
      }
      JSAMPROW rows[] = {row.data()};
      jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (std::fclose(file) != 0) return failed(path, std::strerror(errno));
    return true;
  }

  bool failed(const std::string& path, const std::string& why) {
    error_ = path + ": cannot be written (" + why + ")";
    return false;
  }

  std::string bundle_;
  std::string error_;
};

bool MenuIcons(Writer& w) {
  std::vector<Drawing> drawings = MenuIconDrawings();
  for (size_t i = 0; i < kMainMenuIconCount; i++) {
    for (bool bright : {false, true}) {
      std::string name = std::string(kMainMenuIconNames[i]) + (bright ? kBrightMenuIconSuffix : "");
      // The empty-list picture stands alone on its page, larger than a cell's icon.
      double size = MainMenuIcon(i) == MainMenuIcon::BookmarksEmpty ? 64 : 22;
      for (int scale : {1, 2}) {
        bool ok = w.square(name, size, scale, [&](cairo_t* cr) {
          double grey = bright ? 0 : 1;
          cairo_set_source_rgb(cr, grey, grey, grey);
          cairo_set_line_width(cr, 1.6);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          drawings[i](cr);
        });
        if (!ok) return false;
      }
    }
  }
  return true;
}

bool HistoryButtons(Writer& w) {
  for (bool pressed : {false, true}) {
    for (int scale : {1, 2}) {
      bool ok = w.square(pressed ? "skin/history/delete-press" : "skin/history/delete", 30, scale, [&](cairo_t* cr) {
        cairo_set_source_rgba(cr, 1, 1, 1, pressed ? 0.55 : 0.85);
        Circle(cr, 12, 12, 11, true);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_set_line_width(cr, 1.8);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        Polyline(cr, {8, 8, 16, 16});
        Polyline(cr, {16, 8, 8, 16});
      });
      if (!ok) return false;
    }
  }
  // The tablet's timeline: the line down the middle, a faint white stroke that fades in at
  // its top (the list stretches its last row over the whole height), and the mark where a
  // day's heading meets it, a white ring around a dot.
  for (int scale : {1, 2}) {
    const std::string at = scale == 2 ? "@2x" : "";
    bool ok = w.picture("skin/history/timeline" + at, 2 * scale, 16 * scale, [](cairo_t* cr) {
      const double height = cairo_image_surface_get_height(cairo_get_target(cr));
      cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, height);
      cairo_pattern_add_color_stop_rgba(fade, 0, 1, 1, 1, 0);
      cairo_pattern_add_color_stop_rgba(fade, 1, 1, 1, 1, 0.6);
      cairo_set_source(cr, fade);
      cairo_paint(cr);
      cairo_pattern_destroy(fade);
    });
    ok = ok && w.square("skin/history/milestone", 14, scale, [](cairo_t* cr) {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
      cairo_set_line_width(cr, 2.4);
      Circle(cr, 12, 12, 9.5, false);
      Circle(cr, 12, 12, 4.5, true);
    });
    // The empty history's picture, drawn as a mask: the page tints it with the skin's text
    // colour.
    ok = ok && w.square("skin/history/history", 64, scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_line_width(cr, 1.2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      Circle(cr, 12, 12, 9, false);
      Polyline(cr, {12, 6.5, 12, 12, 16, 14.5});
    });
    if (!ok) return false;
  }
  return true;
}

// The toolbar's pictures: back, forward, the menu mark, Speed Dial and tabs, each plain,
// small (landscape, "-small") and in the private look (under "private/", white on the dark
// bar).
bool ToolbarIcons(Writer& w) {
  const std::pair<const char*, Drawing> icons[] = {
      {"back",
       [](cairo_t* cr) {
         Polyline(cr, {15, 5, 8, 12, 15, 19});
       }},
      {"forward",
       [](cairo_t* cr) {
         Polyline(cr, {9, 5, 16, 12, 9, 19});
       }},
      {"zmark",
       [](cairo_t* cr) {
         Polyline(cr, {7, 7, 17, 7, 7, 17, 17, 17});
       }},
      {"speeddial",
       [](cairo_t* cr) {
         for (double x : {5.0, 13.0})
           for (double y : {5.0, 13.0}) {
             cairo_rectangle(cr, x, y, 6, 6);
             cairo_stroke(cr);
           }
       }},
      {"tabs",
       [](cairo_t* cr) {
         cairo_rectangle(cr, 4, 4, 16, 16);
         cairo_stroke(cr);
       }},
  };
  for (const auto& [name, drawing] : icons) {
    for (bool incognito : {false, true}) {
      for (bool small : {false, true}) {
        std::string file =
            std::string("skin/toolbar/") + (incognito ? "private/" : "") + name + (small ? "-small" : "");
        for (int scale : {1, 2}) {
          bool ok = w.square(file, small ? 24 : 30, scale, [&](cairo_t* cr) {
            double grey = incognito ? 1 : 0.2;
            cairo_set_source_rgb(cr, grey, grey, grey);
            cairo_set_line_width(cr, 1.6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            drawing(cr);
          });
          if (!ok) return false;
        }
      }
    }
  }
  return true;
}

// The padlock of a secure page: plain or with certificate problems ("-invalid", red), in
// the normal or private look ("-private", light), full size or small ("-small").
bool Padlocks(Writer& w) {
  for (bool invalid : {false, true}) {
    for (bool incognito : {false, true}) {
      for (bool small : {false, true}) {
        std::string name = std::string("skin/omnibar/padlock") + (invalid ? "-invalid" : "") +
                           (incognito ? "-private" : "") + (small ? "-small" : "");
        for (int scale : {1, 2}) {
          bool ok = w.square(name, small ? 10 : 14, scale, [&](cairo_t* cr) {
            if (invalid)
              cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
            else
              cairo_set_source_rgb(cr, incognito ? 0.9 : 0.15, incognito ? 0.9 : 0.15, incognito ? 0.9 : 0.15);
            cairo_set_line_width(cr, 2.4);
            cairo_new_sub_path(cr);
            cairo_arc(cr, 12, 10, 5, kPi, 2 * kPi);
            cairo_line_to(cr, 17, 12);
            cairo_move_to(cr, 7, 12);
            cairo_line_to(cr, 7, 10);
            cairo_stroke(cr);
            cairo_rectangle(cr, 4, 11, 16, 11);
            cairo_fill(cr);
          });
          if (!ok) return false;
        }
      }
    }
  }
  return true;
}

// The suggestion list's pictures: a mark for each source of a row (Speed Dial, bookmarks,
// history, search, the web), the arrow that copies a row into the address field, and the
// search-engine icon shown for an engine whose own icon cannot be loaded, in the engine
// grid's and the search button's sizes.
bool OmnibarPictures(Writer& w) {
  const std::pair<const char*, Drawing> marks[] = {
      {"skin/omnibar/results/speeddial",
       [](cairo_t* cr) {
         for (double x : {5.0, 13.0})
           for (double y : {5.0, 13.0}) cairo_rectangle(cr, x, y, 6, 6);
         cairo_fill(cr);
       }},
      {"skin/omnibar/results/bookmarks",
       [](cairo_t* cr) {
         Polyline(cr, {6, 3, 18, 3, 18, 21, 12, 16, 6, 21}, true);
       }},
      {"skin/omnibar/results/history",
       [](cairo_t* cr) {
         Circle(cr, 12, 12, 9);
         Polyline(cr, {12, 6, 12, 12, 16, 15});
       }},
      {"skin/omnibar/results/search",
       [](cairo_t* cr) {
         Circle(cr, 10, 10, 6);
         Polyline(cr, {14.5, 14.5, 20, 20});
       }},
      {"skin/omnibar/results/web",
       [](cairo_t* cr) {
         Circle(cr, 12, 12, 9);
         Polyline(cr, {3, 12, 21, 12});
         cairo_save(cr);
         cairo_scale(cr, 0.45, 1);
         Circle(cr, 12 / 0.45, 12, 9);
         cairo_restore(cr);
       }},
      {"skin/omnibar/results/copy-arrow",
       [](cairo_t* cr) {
         Polyline(cr, {18, 18, 6, 6});
         Polyline(cr, {6, 15, 6, 6, 15, 6});
       }},
  };
  for (const auto& [name, drawing] : marks)
    for (int scale : {1, 2}) {
      bool ok = w.square(name, 24, scale, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        drawing(cr);
      });
      if (!ok) return false;
    }
  const std::pair<const char*, double> engines[] = {{"skin/omnibar/default-engine-topbar", 28},
                                                    {"skin/omnibar/default-engine", 17}};
  for (const auto& [name, size] : engines)
    for (int scale : {1, 2}) {
      bool ok = w.square(name, size, scale, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.3, 0.55, 0.9);
        Circle(cr, 12, 12, 11, true);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.4);
        Circle(cr, 10.5, 10.5, 5);
        Polyline(cr, {14, 14, 18.5, 18.5});
      });
      if (!ok) return false;
    }
  return true;
}

// The address field's icons, 16 points: the clear button (normal, pressed, private), and
// the globe, search, reload and stop icons in the normal and private ("-private") looks.
// The clear button's cross is cut out of its disc rather than painted on it: the fields
// draw the button as a template, a shape in their own tint, where a painted cross would
// take the disc's colour and leave a plain dot.
bool AddressFieldIcons(Writer& w) {
  const std::pair<const char*, Drawing> clear[] = {
      {"skin/omnibar/clear", [](cairo_t* cr) { cairo_set_source_rgb(cr, 0.55, 0.55, 0.55); }},
      {"skin/omnibar/clear-highlighted", [](cairo_t* cr) { cairo_set_source_rgb(cr, 0.3, 0.3, 0.3); }},
      {"skin/omnibar/clear-private", [](cairo_t* cr) { cairo_set_source_rgb(cr, 0.85, 0.85, 0.85); }},
  };
  for (const auto& [name, colour] : clear)
    for (int scale : {1, 2}) {
      bool ok = w.square(name, 16, scale, [&](cairo_t* cr) {
        colour(cr);
        Circle(cr, 12, 12, 11, true);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_set_line_width(cr, 2.4);
        Polyline(cr, {8, 8, 16, 16});
        Polyline(cr, {16, 8, 8, 16});
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      });
      if (!ok) return false;
    }
  const std::pair<const char*, Drawing> icons[] = {
      {"skin/omnibar/globe",
       [](cairo_t* cr) {
         Circle(cr, 12, 12, 9);
         Polyline(cr, {3, 12, 21, 12});
         Polyline(cr, {12, 3, 12, 21});
       }},
      {"skin/omnibar/search",
       [](cairo_t* cr) {
         Circle(cr, 10, 10, 6);
         Polyline(cr, {14.5, 14.5, 20, 20});
       }},
      {"skin/omnibar/reload",
       [](cairo_t* cr) {
         cairo_new_sub_path(cr);
         cairo_arc(cr, 12, 12, 8, -kPi / 2, 1.5 * kPi - 0.8);
         cairo_stroke(cr);
         Polyline(cr, {12, 1, 15, 4, 12, 7});
       }},
      {"skin/omnibar/stop",
       [](cairo_t* cr) {
         Polyline(cr, {5, 5, 19, 19});
         Polyline(cr, {19, 5, 5, 19});
       }},
  };
  for (const auto& [name, drawing] : icons)
    for (bool incognito : {false, true})
      for (int scale : {1, 2}) {
        bool ok = w.square(std::string(name) + (incognito ? "-private" : ""), 16, scale, [&](cairo_t* cr) {
          const double grey = incognito ? 0.9 : 0.3;
          cairo_set_source_rgb(cr, grey, grey, grey);
          cairo_set_line_width(cr, 2.2);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          drawing(cr);
        });
        if (!ok) return false;
      }
  return true;
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
}

// The keyboard accessory's pictures: the keys' plates (light, and the dark dismiss key's,
// each with its pressed look), the QR code key's icon, the cursor slider's track and thumb;
// the engine row's selection mark; the news row's gear and category arrow (plain and white), the news settings' cell plate.
bool KeyboardPictures(Writer& w) {
  const auto plate = [](double top, double shadow) {
    return [top, shadow](cairo_t* cr) {
      cairo_set_source_rgb(cr, shadow, shadow, shadow);
      RoundedRect(cr, 1, 2, 22, 21, 4);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, top, top, top);
      RoundedRect(cr, 1, 1, 22, 21, 4);
      cairo_fill(cr);
    };
  };
  const auto gear = [](double grey) {
    return [grey](cairo_t* cr) {
      cairo_set_source_rgb(cr, grey, grey, grey);
      cairo_set_line_width(cr, 3);
      for (int i = 0; i < 8; i++) {
        const double a = i * kPi / 4;
        Polyline(cr, {12 + 6 * std::cos(a), 12 + 6 * std::sin(a), 12 + 10 * std::cos(a), 12 + 10 * std::sin(a)});
      }
      cairo_set_line_width(cr, 2.5);
      Circle(cr, 12, 12, 6.5);
    };
  };
  const auto arrow = [](double grey) {
    return [grey](cairo_t* cr) {
      cairo_set_source_rgb(cr, grey, grey, grey);
      cairo_move_to(cr, 4, 8);
      cairo_line_to(cr, 20, 8);
      cairo_line_to(cr, 12, 18);
      cairo_close_path(cr);
      cairo_fill(cr);
    };
  };
  const struct Picture {
    const char* name;
    double size;
    std::function<void(cairo_t*)> draw;
  } pictures[] = {
      {"skin/keyboard/button", 24, plate(0.99, 0.55)},
      {"skin/keyboard/button-highlighted", 24, plate(0.75, 0.5)},
      {"skin/keyboard/cancel", 24, plate(0.45, 0.25)},
      {"skin/keyboard/cancel-highlighted", 24, plate(0.3, 0.15)},
      {"skin/keyboard/qrcode", 22,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
         cairo_set_line_width(cr, 2);
         for (auto [x, y] : {std::pair{3, 3}, std::pair{14, 3}, std::pair{3, 14}}) {
           cairo_rectangle(cr, x, y, 7, 7);
           cairo_stroke(cr);
           cairo_rectangle(cr, x + 2.5, y + 2.5, 2, 2);
           cairo_fill(cr);
         }
         for (auto [x, y] : {std::pair{14, 14}, std::pair{18, 14}, std::pair{16, 17}, std::pair{19, 19}}) {
           cairo_rectangle(cr, x, y, 3, 3);
           cairo_fill(cr);
         }
       }},
      {"skin/keyboard/cursor-track", 17,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.55, 0.58, 0.62);
         RoundedRect(cr, 1, 10, 22, 4, 2);
         cairo_fill(cr);
       }},
      {"skin/keyboard/cursor-thumb", 28,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
         Circle(cr, 12, 12.6, 9.5, true);
         cairo_set_source_rgb(cr, 1, 1, 1);
         Circle(cr, 12, 12, 9.5, true);
       }},
      {"skin/omnibar/selected", 16,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.3, 0.6, 0.95);
         Circle(cr, 12, 12, 11, true);
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_set_line_width(cr, 2.6);
         cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
         Polyline(cr, {6.5, 12.5, 10.5, 16.5, 17.5, 8});
       }},
      {"skin/nuvex/gear", 22, gear(0.25)},
      {"skin/nuvex/gear-white", 22, gear(1)},
      {"skin/nuvex/arrow", 8, arrow(0.25)},
      {"skin/nuvex/arrow-white", 8, arrow(1)},
      // A pressed category cell's plate: stretched from caps of 2 and 3 points.
      {"skin/nuvex/button", 8,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0.85, 0.85, 0.87);
         RoundedRect(cr, 0.5, 0.5, 7, 7, 2);
         cairo_fill(cr);
       }},
  };
  for (const Picture& picture : pictures)
    for (int scale : {1, 2})
      if (!w.square(picture.name, picture.size, scale, picture.draw)) return false;
  return true;
}

// The phone's Ruvak-mode indicator: a red strip that stretches across the bar.
bool RuvakIndicator(Writer& w) {
  for (int scale : {1, 2}) {
    bool ok =
        w.picture(std::string("skin/navbar/ruvak") + (scale == 2 ? "@2x" : ""), 8 * scale, 3 * scale, [](cairo_t* cr) {
          cairo_set_source_rgb(cr, 0.81, 0, 0);
          cairo_paint(cr);
        });
    if (!ok) return false;
  }
  return true;
}

// The parallax set: a dusk gradient covering a phone's longer side, and three strips of
// hills, farthest first, each lighter and lower than the one in front of it.
bool Parallax(Writer& w) {
  bool ok = w.picture("skin/parallax/background", 568, 568, [](cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 568);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.22, 0.42);
    cairo_pattern_add_color_stop_rgb(sky, 0.7, 0.55, 0.45, 0.62);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.93, 0.66, 0.52);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
  });
  struct Layer {
    const char* name;
    double top, amplitude, grey, alpha;
  };
  const Layer layers[] = {{"skin/parallax/layer1", 330, 40, 0.75, 0.35},
                          {"skin/parallax/layer2", 400, 30, 0.45, 0.5},
                          {"skin/parallax/layer3", 470, 22, 0.15, 0.7}};
  for (const Layer& layer : layers) {
    if (!ok) break;
    ok = w.picture(layer.name, 160, 568, [&layer](cairo_t* cr) {
      // One period of the hill line across the strip's width, so that copies side by side
      // join without a seam.
      cairo_move_to(cr, 0, 568);
      for (int x = 0; x <= 160; x += 4)
        cairo_line_to(cr, x, layer.top - layer.amplitude * (0.5 + 0.5 * std::sin(2 * kPi * x / 160.0)));
      cairo_line_to(cr, 160, 568);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, layer.grey * 0.8, layer.grey * 0.85, layer.grey, layer.alpha);
      cairo_fill(cr);
    });
  }
  return ok;
}

// A trash can's outline in the present colour.
void TrashCan(cairo_t* cr) {
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Polyline(cr, {5, 6, 19, 6});
  Polyline(cr, {10, 6, 10, 4, 14, 4, 14, 6});
  Polyline(cr, {7, 6, 8, 20, 16, 20, 17, 6});
  Polyline(cr, {10.5, 9, 10.5, 17});
  Polyline(cr, {13.5, 9, 13.5, 17});
}

// The tab gallery's pictures: the sketch of a page a card shows before its capture (a
// title band and grey lines of text on white), and the trash can over a card flicked up.
bool GalleryPictures(Writer& w) {
  for (int scale : {1, 2}) {
    const std::string suffix = scale == 2 ? "@2x" : "";
    bool ok = w.picture("skin/tabs/webpage-sketch" + suffix, 160 * scale, 284 * scale, [scale](cairo_t* cr) {
      cairo_scale(cr, scale, scale);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0.82, 0.84, 0.88);
      cairo_rectangle(cr, 0, 0, 160, 26);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.88, 0.88, 0.9);
      for (int line = 0; line < 16; ++line) {
        cairo_rectangle(cr, 12, 44 + 14 * line, line % 4 == 3 ? 80 : 136, 6);
        cairo_fill(cr);
      }
    });
    if (!ok) return false;
    ok = w.square("skin/tabs/trashcan", 32, scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      TrashCan(cr);
    });
    if (!ok) return false;
  }
  return true;
}

// The Speed Dial's pictures: the recycle target's trash can (drawn as a template, tinted by
// the view), the placeholder of a site whose thumbnail has not come (a grey globe on light
// grey), the bookmarks folder's book, and the start page's Speed Dial button (four
// squares; filled when selected).
bool SpeedDialPictures(Writer& w) {
  for (int scale : {1, 2}) {
    bool ok = w.square("skin/favorites/trash", 24, scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      TrashCan(cr);
    });
    ok = ok && w.square("skin/favorites/placeholder", 53, scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 0.93, 0.93, 0.94);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0.7, 0.7, 0.72);
      cairo_set_line_width(cr, 1);
      Circle(cr, 12, 12, 6);
      Polyline(cr, {6, 12, 18, 12});
      Polyline(cr, {12, 6, 12, 18});
    });
    ok = ok && w.square("skin/favorites/bookmarks", 32, scale, [](cairo_t* cr) {
      // Mid grey: the default skin's bookmarks square is a light translucent white.
      cairo_set_source_rgb(cr, 0.4, 0.4, 0.42);
      cairo_set_line_width(cr, 1.6);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      Polyline(cr, {7, 4, 17, 4, 17, 20, 12, 16, 7, 20}, true);
    });
    for (bool selected : {false, true}) {
      ok = ok && w.square(selected ? "skin/startpage/speeddial-selected" : "skin/startpage/speeddial", 24, scale,
                          [selected](cairo_t* cr) {
                            cairo_set_source_rgb(cr, 0, 0, 0);
                            cairo_set_line_width(cr, 1.4);
                            for (double x : {5.0, 13.0})
                              for (double y : {5.0, 13.0}) cairo_rectangle(cr, x, y, 6, 6);
                            if (selected)
                              cairo_fill(cr);
                            else
                              cairo_stroke(cr);
                          });
    }
    if (!ok) return false;
  }
  return true;
}

// The start page's own pictures: the history and news buttons' icons (outlined, filled when
// selected) and the page-cut strip, a soft shadow 2 points wide at each end that the start
// page stretches between its caps.
bool StartPagePictures(Writer& w) {
  for (int scale : {1, 2}) {
    bool ok = true;
    for (bool selected : {false, true}) {
      const std::string suffix = selected ? "-selected" : "";
      ok = ok && w.square("skin/startpage/history" + suffix, 24, scale, [selected](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1.4);
        Circle(cr, 12, 12, 8, selected);
        if (selected) cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        Polyline(cr, {12, 7, 12, 12, 15.5, 14});
      });
      ok = ok && w.square("skin/startpage/nuvex" + suffix, 24, scale, [selected](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1.4);
        cairo_rectangle(cr, 4, 5, 16, 14);
        if (selected) {
          cairo_fill(cr);
          cairo_set_source_rgb(cr, 1, 1, 1);
        } else {
          cairo_stroke(cr);
        }
        cairo_set_line_width(cr, 1.2);
        for (double y : {9.0, 12.0, 15.0}) Polyline(cr, {7, y, 17, y});
      });
    }
    ok = ok && w.picture(std::string("skin/startpage/shadow") + (scale == 2 ? "@2x" : ""), 5 * scale, 6 * scale,
                         [](cairo_t* cr) {
                           cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, cairo_image_surface_get_height(
                                                                                         cairo_get_target(cr)));
                           cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0.18);
                           cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0);
                           cairo_set_source(cr, fade);
                           cairo_paint(cr);
                           cairo_pattern_destroy(fade);
                         });
    if (!ok) return false;
  }
  return true;
}

// The tablet's tab strip (its plus button shows the gallery bar's plus): each tab's close
// cross (dark on a normal tab, white on a private one), and the toggle between the normal
// and the private strip (a mask, white while the private strip shows).
bool StripPictures(Writer& w) {
  for (int scale : {1, 2}) {
    bool ok = true;
    for (bool incognito : {false, true}) {
      if (!ok) return false;
      ok = w.square(incognito ? "skin/tabs/close-private" : "skin/tabs/close", 16, scale, [incognito](cairo_t* cr) {
        if (incognito)
          cairo_set_source_rgb(cr, 1, 1, 1);
        else
          cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_set_line_width(cr, 2.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        Polyline(cr, {6, 6, 18, 18});
        Polyline(cr, {18, 6, 6, 18});
      });
      if (!ok) return false;
      ok = w.square(incognito ? "skin/tabs/toggle-private" : "skin/tabs/toggle-normal", 30, scale,
                    [incognito](cairo_t* cr) {
                      const double grey = incognito ? 1 : 0.6;
                      cairo_set_source_rgb(cr, grey, grey, grey);
                      // The mask's band with two eye holes cut out.
                      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                      cairo_move_to(cr, 2, 9);
                      cairo_curve_to(cr, 8, 6, 16, 6, 22, 9);
                      cairo_curve_to(cr, 22, 15, 18, 17, 14, 15);
                      cairo_curve_to(cr, 13, 13.5, 11, 13.5, 10, 15);
                      cairo_curve_to(cr, 6, 17, 2, 15, 2, 9);
                      cairo_close_path(cr);
                      cairo_new_sub_path(cr);
                      cairo_arc(cr, 7.5, 11, 2.2, 0, 2 * kPi);
                      cairo_new_sub_path(cr);
                      cairo_arc(cr, 16.5, 11, 2.2, 0, 2 * kPi);
                      cairo_fill(cr);
                    });
    }
    if (!ok) return false;
  }
  return true;
}

// The gallery bottom bar's pictures: the menu (three lines), the new tab (a plus), the
// limit button's crossed-out plus, and the empty recently closed list's tab outline.
bool GalleryBarPictures(Writer& w) {
  auto pen = [](cairo_t* cr, double grey) {
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  };
  for (int scale : {1, 2}) {
    bool ok = w.square("skin/tabs/menu", 24, scale, [&](cairo_t* cr) {
      pen(cr, 1);
      Polyline(cr, {5, 7, 19, 7});
      Polyline(cr, {5, 12, 19, 12});
      Polyline(cr, {5, 17, 19, 17});
    }) && w.square("skin/tabs/add", 24, scale, [&](cairo_t* cr) {
      pen(cr, 1);
      Polyline(cr, {12, 5, 12, 19});
      Polyline(cr, {5, 12, 19, 12});
    }) && w.square("skin/tabs/ninja", 24, scale, [&](cairo_t* cr) {
      pen(cr, 0.4);
      Polyline(cr, {12, 5, 12, 19});
      Polyline(cr, {5, 12, 19, 12});
      Polyline(cr, {5, 19, 19, 5});
    }) && w.square("skin/tabs/empty", 48, scale, [&](cairo_t* cr) {
      pen(cr, 0.6);
      cairo_set_line_width(cr, 1);
      Polyline(cr, {3, 20, 3, 7, 5, 4, 11, 4, 13, 7, 21, 7, 21, 20}, true);
    });
    if (!ok) return false;
  }
  return true;
}

// The stem a theme's picture and thumbnail share ("skin/themes/calyx01.jpg" and
// "skin/themes/calyx01-thumb.jpg": "calyx01"), which picks the picture's colours, so that
// a thumbnail looks like its picture.
std::string Stem(std::string name) {
  name = name.substr(name.rfind('/') + 1);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  if (size_t thumb = name.rfind("-thumb"); thumb != std::string::npos && thumb + 6 == name.size()) name.resize(thumb);
  return name;
}

// A gradient between two colours of a hue picked from the stem, with a few translucent
// discs: each theme's picture distinct, its thumbnail the same drawing smaller.
void ThemeDrawing(cairo_t* cr, const std::string& stem, int width, int height) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : stem) hash = (hash ^ c) * 16777619u;
  double hue = (hash % 360) / 360.0;
  auto colour = [](double h, double light, double* rgb) {
    for (int i = 0; i < 3; i++) {
      double t = std::fmod(h + 1 - i / 3.0, 1.0);
      double v = std::clamp(std::fabs(t * 6 - 3) - 1, 0.0, 1.0);
      rgb[i] = light * (0.55 + 0.45 * v);
    }
  };
  double top[3], bottom[3];
  colour(hue, 0.95, top);
  colour(std::fmod(hue + 0.12, 1.0), 0.45, bottom);
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, width * 0.3, height);
  cairo_pattern_add_color_stop_rgb(sky, 0, top[0], top[1], top[2]);
  cairo_pattern_add_color_stop_rgb(sky, 1, bottom[0], bottom[1], bottom[2]);
  cairo_set_source(cr, sky);
  cairo_paint(cr);
  cairo_pattern_destroy(sky);
  for (int i = 0; i < 5; i++) {
    uint32_t h = hash >> (i * 5);
    double x = (h % 97) / 96.0 * width, y = ((h / 97) % 89) / 88.0 * height;
    double r = (0.12 + (h % 13) / 60.0) * std::min(width, height);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12 + 0.04 * i);
    Circle(cr, x, y, r, true);
  }
}

// The start-page pictures (sized for a phone's screen; the start page rescales them), the
// gallery thumbnails and the gallery's mark, and Greeny's three bubble layers on clear.
bool ThemePictures(Writer& w) {
  for (size_t i = 0; i < kBuiltInSkinCount; i++) {
    std::string name = BuiltInSkin::pictureName(BuiltInSkinId(i));
    if (!w.picture(name, 320, 568, [&](cairo_t* cr) { ThemeDrawing(cr, Stem(name), 320, 568); })) return false;
  }
  for (const char* name : BuiltInThemeThumbnailNames()) {
    if (!w.picture(name, 90, 160, [&](cairo_t* cr) { ThemeDrawing(cr, Stem(name), 90, 160); })) return false;
  }
  // The gallery's mark on the current theme's thumbnail: a ring around a tick, drawn as a
  // template (only its alpha counts; the gallery tints it with the theme's colour).
  for (int scale : {1, 2}) {
    bool ok = w.square("skin/themes/select", 40, scale, [](cairo_t* cr) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 1.8);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      Circle(cr, 12, 12, 10);
      Polyline(cr, {7, 12.5, 10.5, 16, 17, 8.5});
    });
    if (!ok) return false;
  }
  std::span<const char* const> layers = GreenyLayerNames();
  for (size_t layer = 0; layer < layers.size(); layer++) {
    bool ok = w.picture(layers[layer], 320, 568, [layer](cairo_t* cr) {
      for (int i = 0; i < 6; i++) {
        double x = 30 + 53 * i, y = 90 + std::fmod(137.0 * (i + 1) * (layer + 1), 400), r = 14 + 10 * layer + 3 * i;
        if (layer == 0) {  // blurred: a soft radial fall-off
          cairo_pattern_t* soft = cairo_pattern_create_radial(x, y, 0, x, y, r);
          cairo_pattern_add_color_stop_rgba(soft, 0, 1, 1, 1, 0.45);
          cairo_pattern_add_color_stop_rgba(soft, 1, 1, 1, 1, 0);
          cairo_set_source(cr, soft);
          Circle(cr, x, y, r, true);
          cairo_pattern_destroy(soft);
        } else if (layer == 1) {
          cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
          Circle(cr, x, y, r, true);
        } else {
          cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
          cairo_set_line_width(cr, 2);
          Circle(cr, x, y, r);
        }
      }
    });
    if (!ok) return false;
  }
  return true;
}

// The QR pictures: the share sheet's code activity (three finder squares and a few
// modules), the reader's corner mark (a top-left angle; the reader turns it for the other
// corners), its buttons (a dark glass plate and a lighter pressed one, stretched from the
// middle) and the torch.
bool ActivityPictures(Writer& w) {
  struct Picture {
    const char* name;
    double size;
    Drawing draw;
  };
  auto plate = [](double alpha) {
    return [alpha](cairo_t* cr) {
      double r = 6;
      cairo_new_sub_path(cr);
      cairo_arc(cr, 24 - r - 1, r + 1, r, -kPi / 2, 0);
      cairo_arc(cr, 24 - r - 1, 24 - r - 1, r, 0, kPi / 2);
      cairo_arc(cr, r + 1, 24 - r - 1, r, kPi / 2, kPi);
      cairo_arc(cr, r + 1, r + 1, r, kPi, 1.5 * kPi);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, 0, 0, 0, alpha);
      cairo_fill_preserve(cr);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    };
  };
  const Picture pictures[] = {
      {"skin/activity/qrcode", 60,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0, 0, 0);
         for (auto [x, y] : {std::pair{3.0, 3.0}, std::pair{14.0, 3.0}, std::pair{3.0, 14.0}}) {
           cairo_set_line_width(cr, 1.4);
           cairo_rectangle(cr, x + 0.7, y + 0.7, 5.6, 5.6);
           cairo_stroke(cr);
           cairo_rectangle(cr, x + 2.2, y + 2.2, 2.6, 2.6);
           cairo_fill(cr);
         }
         for (auto [x, y] : {std::pair{15, 15}, std::pair{18, 15}, std::pair{16, 18}, std::pair{19, 19},
                             std::pair{11, 4}, std::pair{11, 8}, std::pair{4, 11}, std::pair{8, 11}}) {
           cairo_rectangle(cr, x, y, 2, 2);
           cairo_fill(cr);
         }
       }},
      {"skin/activity/focus", 30,
       [](cairo_t* cr) {
         cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
         cairo_set_line_width(cr, 3);
         cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
         Polyline(cr, {1.5, 22, 1.5, 1.5, 22, 1.5});
       }},
      {"skin/activity/button", 24, plate(0.45)},
      {"skin/activity/button-highlighted", 24, plate(0.75)},
      {"skin/activity/light", 22,
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 1, 1, 1);
         cairo_set_line_width(cr, 1.6);
         cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
         Polyline(cr, {7, 3, 17, 3, 17, 7, 14, 11, 14, 21, 10, 21, 10, 11, 7, 7}, true);
         Polyline(cr, {7, 7, 17, 7});
       }},
  };
  for (const Picture& picture : pictures) {
    for (int scale : {1, 2}) {
      if (!w.square(picture.name, picture.size, scale, picture.draw)) return false;
    }
  }
  return true;
}

// The data-savings page's pictures: the three mode icons (coloured when chosen, grey or
// light when not), the sample photograph at the three image qualities, and the welcome
// screen's logo, branding and button plates.
bool SettingsPictures(Writer& w) {
  struct Mode {
    const char* name;
    double r, g, b;
    Drawing draw;
  };
  const Mode modes[] = {
      {"ruvak", 0x18 / 255.0, 0xB3 / 255.0, 0x3B / 255.0,
       [](cairo_t* cr) {  // a laid-out page
         cairo_rectangle(cr, 6, 3, 12, 18);
         cairo_stroke(cr);
         for (double y : {8.0, 11.0, 14.0}) Polyline(cr, {9, y, 15, y});
       }},
      {"kesto", 0x52 / 255.0, 0x9E / 255.0, 0xE7 / 255.0,
       [](cairo_t* cr) {  // arrows pressed together
         Polyline(cr, {12, 3, 12, 10});
         Polyline(cr, {8, 6, 12, 10, 16, 6});
         Polyline(cr, {12, 21, 12, 14});
         Polyline(cr, {8, 18, 12, 14, 16, 18});
       }},
      {"wifi", 0.45, 0.45, 0.45,
       [](cairo_t* cr) {  // radio waves
         for (double r : {4.0, 8.0, 12.0}) {
           cairo_new_sub_path(cr);
           cairo_arc(cr, 12, 19, r, -0.75 * kPi, -0.25 * kPi);
           cairo_stroke(cr);
         }
         Circle(cr, 12, 19, 1.5, true);
       }},
  };
  struct Look {
    const char* suffix;
    bool chosen;
    double grey, alpha;
  };
  const Look looks[] = {{"", true, 0, 1}, {"-disabled", false, 0.55, 1}, {"-disabled-light", false, 1, 0.6}};
  for (const Mode& mode : modes) {
    for (const Look& look : looks) {
      for (int scale : {1, 2}) {
        bool ok = w.square(std::string("skin/compression/") + mode.name + look.suffix, 48, scale, [&](cairo_t* cr) {
          if (look.chosen) {
            cairo_set_source_rgb(cr, mode.r, mode.g, mode.b);
          } else {
            cairo_set_source_rgba(cr, look.grey, look.grey, look.grey, look.alpha);
          }
          cairo_set_line_width(cr, 1.4);
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          mode.draw(cr);
        });
        if (!ok) return false;
      }
    }
  }
  // A landscape with fine detail, so that each quality's artefacts differ.
  auto photo = [](cairo_t* cr) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 110);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.35, 0.6, 0.9);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.9, 0.85, 0.7);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_set_source_rgb(cr, 1, 0.85, 0.3);
    Circle(cr, 150, 40, 18, true);
    cairo_set_source_rgb(cr, 0.25, 0.45, 0.2);
    const double hill[] = {0, 120, 40, 80, 80, 110, 130, 70, 200, 115, 200, 165, 0, 165};
    cairo_move_to(cr, hill[0], hill[1]);
    for (size_t i = 2; i < std::size(hill); i += 2) cairo_line_to(cr, hill[i], hill[i + 1]);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    for (int i = 0; i < 40; i++) {  // grass blades
      double x = 5 * i + 2;
      cairo_set_source_rgb(cr, 0.15 + 0.01 * (i % 7), 0.55, 0.15);
      Polyline(cr, {x, 165, x + 2, double(140 + (i * 7) % 15)});
    }
  };
  const std::pair<const char*, int> qualities[] = {{"low", 8}, {"medium", 35}, {"high", 85}};
  for (const auto& [name, quality] : qualities) {
    if (!w.picture(std::string("skin/compression/image-") + name + ".jpg", 200, 165, photo, quality)) return false;
  }
  bool ok = w.picture("skin/welcome/zarvo-logo", 120, 40, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.85, 0.1, 0.15);
    Circle(cr, 20, 20, 16, true);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    Polyline(cr, {12, 13, 28, 13, 12, 27, 28, 27});
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_rectangle(cr, 44, 14, 68, 12);
    cairo_fill(cr);
  });
  ok = ok && w.picture("skin/welcome/zarvo-browser", 200, 100, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 0.93, 0.94, 0.96);
    cairo_rectangle(cr, 40, 5, 120, 90);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.55, 0.6, 0.7);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 40, 5, 120, 90);
    cairo_stroke(cr);
    for (double y : {25.0, 40.0, 55.0, 70.0}) Polyline(cr, {55, y, 145, y});
  });
  if (!ok) return false;
  auto plate = [](double top, double bottom) {
    return [top, bottom](cairo_t* cr) {
      cairo_pattern_t* fill = cairo_pattern_create_linear(0, 1, 0, 23);
      cairo_pattern_add_color_stop_rgb(fill, 0, top, top, top);
      cairo_pattern_add_color_stop_rgb(fill, 1, bottom, bottom, bottom);
      cairo_new_sub_path(cr);
      cairo_arc(cr, 19, 5, 4, -kPi / 2, 0);
      cairo_arc(cr, 19, 19, 4, 0, kPi / 2);
      cairo_arc(cr, 5, 19, 4, kPi / 2, kPi);
      cairo_arc(cr, 5, 5, 4, kPi, 1.5 * kPi);
      cairo_close_path(cr);
      cairo_set_source(cr, fill);
      cairo_fill_preserve(cr);
      cairo_pattern_destroy(fill);
      cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    };
  };
  for (int scale : {1, 2}) {
    if (!w.square("skin/controls/button", 24, scale, plate(0.97, 0.82))) return false;
    if (!w.square("skin/controls/button-highlighted", 24, scale, plate(0.8, 0.65))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> operands;
  std::string error = cli::ReadOperands(argc, argv, {"BUNDLE"}, &operands);
  if (!error.empty()) return kProgram.usageError(error);
  Writer writer(operands[0]);
  if (!MenuIcons(writer) || !HistoryButtons(writer) || !ToolbarIcons(writer) || !Padlocks(writer) ||
      !RuvakIndicator(writer) || !OmnibarPictures(writer) || !AddressFieldIcons(writer) || !Parallax(writer) ||
      !ThemePictures(writer) || !ActivityPictures(writer) || !KeyboardPictures(writer) || !GalleryPictures(writer) || !SpeedDialPictures(writer) ||
      !StartPagePictures(writer) ||
      !GalleryBarPictures(writer) || !StripPictures(writer) || !SettingsPictures(writer))
    return kProgram.fail(writer.error());
  return cli::kExitSuccess;
}
