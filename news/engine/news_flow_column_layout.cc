// The column layout of the overview mode: tiles of one width stacked in 1 to 3 columns, each
// new article at the bottom of the lowest column, and refreshed articles inserted above the
// others without moving them where there is room.
//
// Articles are grouped in segments of at most 20, so that lookups by y or by index skip
// whole segments by their column heights and counts. A segment made by prepending starts
// each column with a spacer, the free room above that column's articles, which later
// prepends fill; when an article does not fit, the whole segment grows and everything below
// moves down by the difference.
#include <cstdlib>

#include "news/engine/news_flow_block_pool.h"
#include "news/engine/news_flow_layout.h"

namespace {

// Sizes the per-column arrays in Segment and in the methods below. NewsFlowColumnLayout_create
// rejects a larger column count, so indexing by column stays in bounds.
constexpr uint32_t kMaxColumns = 3;
// Checked by both Append and Prepend before an article joins a segment. It also bounds the linear
// scans over one segment, such as ItemAtPosition.
constexpr uint32_t kSegmentArticles = 20;
constexpr uint32_t kPoolStart = 100;

struct Segment;

// One tile, or the spacer at the head of a column in a prepend segment. Items live in the layout's
// block pool, and the entry inside an item is what the flow attaches to the article, so an item
// must be detached before its block is freed.
struct Item {
  NewsFlowLayoutEntry entry;  // first: the layout
  NewsFlowItem* article;      // null for a spacer
  Item* previous;             // in its column
  Item* next;
  uint32_t height;
  int32_t position;  // in reading order within the segment; -1 for a spacer
  Segment* segment;
  uint32_t column;
};

// Holds one linked list of items per column. The positions of its articles run from 0 to count - 1
// across the columns without gaps, and Append, Prepend and Remove each keep it so. Spacers are not
// in count.
struct Segment {
  uint32_t count;
  Item* first[kMaxColumns];
  Item* last[kMaxColumns];
  // The sum of the item heights in each column, spacer included. A change to an item's height or
  // column has to be matched here, because y lookups skip segments by this value alone.
  uint32_t height[kMaxColumns];
  // Prepend segments are added at the front and the others at the back, so the prepend segments
  // come before the rest in the list.
  bool prepend;
  Segment* previous;
  Segment* next;
};

struct ColumnLayout {
  NewsFlowLayout table;
  uint32_t columns;
  uint32_t columnWidth;
  NewsFlow* flow;
  Segment* first;
  Segment* last;
  // Growth from prepends that has not been reported to the flow yet. Add passes it on and resets
  // it.
  uint32_t pendingGrowth;
  NewsFlowBlockPool* pool;
};

ColumnLayout* Self(void* self) { return static_cast<ColumnLayout*>(self); }

Item* ItemOf(ColumnLayout* layout, NewsFlowItem* article) {
  if (!article) return nullptr;
  // The cast relies on entry being the first member of Item. A null entry stays null, so callers
  // test the result to learn that the article is not in this layout.
  return reinterpret_cast<Item*>(NewsFlow_findLayoutEntry(layout->flow, &layout->table, article));
}

uint32_t ColumnTotal(const ColumnLayout* layout, uint32_t column) {
  uint32_t total = 0;
  for (const Segment* segment = layout->first; segment; segment = segment->next) total += segment->height[column];
  return total;
}

uint32_t Tallest(const ColumnLayout* layout, const uint32_t* heights) {
  uint32_t tallest = 0;
  for (uint32_t c = 0; c < layout->columns; c++)
    if (heights[c] > tallest) tallest = heights[c];
  return tallest;
}

// The tallest column over the whole layout. Columns are summed across segments before comparing:
// segments of 100, 60 and 20, 90 give totals of 120 and 150, so the height is 150 and not 100 +
// 90.
uint32_t Height(void* self) {
  ColumnLayout* layout = Self(self);
  uint32_t totals[kMaxColumns] = {};
  for (const Segment* segment = layout->first; segment; segment = segment->next)
    for (uint32_t c = 0; c < layout->columns; c++) totals[c] += segment->height[c];
  return Tallest(layout, totals);
}

uint32_t Count(void* self) {
  uint32_t count = 0;
  for (const Segment* segment = Self(self)->first; segment; segment = segment->next) count += segment->count;
  return count;
}

Segment* NewSegment(ColumnLayout* layout, bool atFront, bool prepend) {
  // The zeroed memory matters: the column lists must start null, and count and heights at 0.
  auto* segment = static_cast<Segment*>(std::calloc(1, sizeof(Segment)));
  if (!segment) return nullptr;
  segment->prepend = prepend;
  if (atFront) {
    segment->next = layout->first;
    if (layout->first) layout->first->previous = segment;
    layout->first = segment;
    if (!layout->last) layout->last = segment;
  } else {
    segment->previous = layout->last;
    if (layout->last) layout->last->next = segment;
    layout->last = segment;
    if (!layout->first) layout->first = segment;
  }
  return segment;
}

Item* NewItem(ColumnLayout* layout, NewsFlowItem* article, uint32_t height) {
  auto* item = static_cast<Item*>(NewsFlowBlockPool_allocZeroed(layout->pool));
  if (!item) return nullptr;
  item->entry.layout = &layout->table;
  item->article = article;
  item->height = height;
  // Stays -1 for spacers; Append and Prepend set the real position of an article.
  item->position = -1;
  return item;
}

// Links the item after `after` in the segment's column (at the end when after is null and
// the column is not empty, or as the only item).
void LinkAfter(Segment* segment, uint32_t column, Item* after, Item* item) {
  // A null `after` makes the item both first and last of its column, so callers pass it only for
  // an empty column. Heights and count are left to the caller.
  item->segment = segment;
  item->column = column;
  item->previous = after;
  item->next = after ? after->next : nullptr;
  if (item->next) item->next->previous = item;
  else segment->last[column] = item;
  if (after) after->next = item;
  else segment->first[column] = item;
}

// Changes the links only. The item keeps its segment and column, and the caller corrects the
// heights, the count and the positions.
void Unlink(Item* item) {
  Segment* segment = item->segment;
  if (item->previous) item->previous->next = item->next;
  else segment->first[item->column] = item->next;
  if (item->next) item->next->previous = item->previous;
  else segment->last[item->column] = item->previous;
  item->previous = item->next = nullptr;
}

// Scans the columns one after another, since neighbours in reading order usually sit in different
// columns. Spacers never match, as their position is -1 and callers ask for 0 or more.
Item* ItemAtPosition(const ColumnLayout* layout, const Segment* segment, int32_t position) {
  for (uint32_t c = 0; c < layout->columns; c++)
    for (Item* item = segment->first[c]; item; item = item->next)
      if (item->position == position) return item;
  return nullptr;
}

// The next or previous item of the same column across segments.
Item* ColumnNext(const Item* item) {
  // Segments whose list for this column is empty are stepped over. The result may be a spacer, so
  // callers must be ready for an item without an article.
  if (item->next) return item->next;
  for (Segment* segment = item->segment->next; segment; segment = segment->next)
    if (segment->first[item->column]) return segment->first[item->column];
  return nullptr;
}
Item* ColumnPrevious(const Item* item) {
  if (item->previous) return item->previous;
  for (Segment* segment = item->segment->previous; segment; segment = segment->previous)
    if (segment->last[item->column]) return segment->last[item->column];
  return nullptr;
}

// Top of an item in the layout's y.
uint32_t TopOf(const ColumnLayout* layout, const Item* item) {
  // The item must be linked in this layout, because both loops stop only when they reach its
  // segment and then the item itself. Spacers above it count towards the top.
  uint32_t top = 0;
  for (const Segment* segment = layout->first; segment != item->segment; segment = segment->next)
    top += segment->height[item->column];
  for (const Item* above = item->segment->first[item->column]; above != item; above = above->next)
    top += above->height;
  return top;
}

bool Append(ColumnLayout* layout, Item* item, uint32_t* top) {
  Segment* segment = layout->last;
  uint32_t column = 0;
  // A prepend segment at the end is never appended to, even with few articles; a new segment
  // starts after it.
  if (segment && !segment->prepend && segment->count < kSegmentArticles) {
    // Compares the heights within this segment, not the column totals. The strict comparison keeps
    // the leftmost column on a tie: heights 120, 80, 80 choose column 1.
    for (uint32_t c = 1; c < layout->columns; c++)
      if (segment->height[c] < segment->height[column]) column = c;
  } else {
    segment = NewSegment(layout, false, false);
    if (!segment) return false;
  }
  *top = ColumnTotal(layout, column);
  // Takes the old count as the position, so the article comes last in reading order. The top was
  // read before the column height grows by the item.
  item->position = int32_t(segment->count++);
  LinkAfter(segment, column, segment->last[column], item);
  segment->height[column] += item->height;
  return true;
}

// Places a prepended item; its top within the first segment, or false for "everything
// moved" after growth.
bool Prepend(ColumnLayout* layout, Item* item, uint32_t* top, bool* grew) {
  Segment* segment = layout->first;
  uint32_t h = item->height;
  *grew = false;
  if (segment && segment->prepend && segment->count >= kSegmentArticles) {
    // A new front segment takes over the spacers, and with them the room above.
    Segment* front = NewSegment(layout, true, true);
    if (!front) return false;
    // Each spacer's height leaves the old segment and enters the new one, so the column totals and
    // the y of the existing articles do not change. The old segment is left without spacers, and
    // its articles keep their positions.
    for (uint32_t c = 0; c < layout->columns; c++) {
      Item* spacer = segment->first[c];
      if (!spacer || spacer->article) continue;
      Unlink(spacer);
      segment->height[c] -= spacer->height;
      LinkAfter(front, c, nullptr, spacer);
      front->height[c] = spacer->height;
    }
    segment = front;
  } else if (!segment || !segment->prepend) {
    // A new front segment: the item under an empty spacer in the last column, spacers of its
    // height over the others; everything below moves down by it.
    segment = NewSegment(layout, true, true);
    if (!segment) return false;
    for (uint32_t c = 0; c < layout->columns; c++) {
      bool lastColumn = c + 1 == layout->columns;
      // Each column of the new segment ends up h high: the last has 0 of spacer plus the article,
      // the others h of spacer. With equal heights, the segments below shift evenly in every
      // column.
      Item* spacer = NewItem(layout, nullptr, lastColumn ? 0 : h);
      if (!spacer) return false;
      LinkAfter(segment, c, nullptr, spacer);
      segment->height[c] = h;
    }
    uint32_t column = layout->columns - 1;
    item->position = 0;
    segment->count = 1;
    LinkAfter(segment, column, segment->first[column], item);
    layout->pendingGrowth += h;
    *grew = true;
    *top = 0;
    return true;
  }
  // The tallest spacer (the later column on a tie) takes the item.
  uint32_t column = 0;
  // With three columns and a first article of 100, the spacers are 100, 100, 0. The next article,
  // 60 high, goes to column 1 and leaves 40 there, and the one after that goes to column 0, so a
  // row fills from right to left.
  for (uint32_t c = 0; c < layout->columns; c++)
    if (segment->first[c] && (!segment->first[column] || segment->first[c]->height >= segment->first[column]->height))
      column = c;
  Item* spacer = segment->first[column];
  if (!spacer) return false;
  // Makes room for position 0. The new item is not linked yet, so this loop does not touch it.
  for (uint32_t c = 0; c < layout->columns; c++)
    for (Item* other = segment->first[c]; other; other = other->next)
      if (other->article) other->position++;
  item->position = 0;
  segment->count++;
  LinkAfter(segment, column, spacer, item);
  // When it fits, the article takes its height from the bottom of the spacer. The column height is
  // unchanged and nothing else moves.
  if (h <= spacer->height) {
    spacer->height -= h;
  } else {
    // With spacers of 30 and 50 and an article of 80, the difference is 30: the first spacer
    // becomes 60, the chosen one 0, and both columns grow by 30. The tiles already there keep
    // their places relative to each other.
    uint32_t difference = h - spacer->height;
    for (uint32_t c = 0; c < layout->columns; c++) {
      if (segment->first[c]) segment->first[c]->height += difference;
      segment->height[c] += difference;
    }
    spacer->height = 0;
    layout->pendingGrowth += difference;
    *grew = true;
  }
  *top = spacer->height;
  return true;
}

// Measures the article, places it, attaches its entry and then tells the flow about the new count
// and height. The reported range is the area the new tile occupies, or everything when growth
// moved the content. If the article measures 0 or cannot be placed, it returns without writing
// topOut or bottomOut.
void Add(void* self, NewsFlowItem* article, bool prepend, bool, uint32_t* topOut, uint32_t* bottomOut) {
  ColumnLayout* layout = Self(self);
  uint32_t h = NewsFlow_measureArticle(layout->flow, article, layout->columnWidth, 0);
  if (!h) return;
  Item* item = NewItem(layout, article, h);
  if (!item) return;
  // Must be read before placing, which changes the segment heights that Height adds up.
  uint32_t oldHeight = Height(self);
  uint32_t top = 0;
  bool grew = false;
  if (!(prepend ? Prepend(layout, item, &top, &grew) : Append(layout, item, &top))) {
    NewsFlowBlockPool_free(layout->pool, item);
    return;
  }
  NewsFlow_attachLayoutEntry(layout->flow, article, &item->entry);
  uint32_t bottom = top + h;
  if (!prepend) {
    NewsFlow_layoutArticleCountChanged(layout->flow, &layout->table, 0, Count(self));
    // An article that ends above the old bottom leaves the height as it was: with columns of 300
    // and 200, an article of 80 goes from 200 to 280 and no height change is reported, unless
    // earlier growth is still pending.
    if (bottom > oldHeight || layout->pendingGrowth) {
      uint32_t growth = layout->pendingGrowth;
      layout->pendingGrowth = 0;
      NewsFlow_layoutHeightChanged(layout->flow, &layout->table, growth, Height(self));
    }
  } else {
    NewsFlow_layoutArticleCountChanged(layout->flow, &layout->table, 1, Count(self));
    // While only prepend segments hold articles, growth pushes nothing appended down. It is then
    // kept in pendingGrowth until an append, or a prepend with appended articles below, reports
    // it.
    bool contentBelow = false;
    for (Segment* segment = layout->first; segment && !contentBelow; segment = segment->next)
      contentBelow = !segment->prepend && segment->count;
    if (layout->pendingGrowth && contentBelow) {
      uint32_t growth = layout->pendingGrowth;
      layout->pendingGrowth = 0;
      NewsFlow_layoutHeightChanged(layout->flow, &layout->table, growth, Height(self));
    }
  }
  // After growth the range is 0 to UINT32_MAX, since tiles below the new one have moved too.
  if (topOut) *topOut = grew ? 0 : top;
  if (bottomOut) *bottomOut = grew ? UINT32_MAX : bottom;
}

// Detaches the articles and frees the segments, but not the items. Their memory belongs to the
// pool, so the caller must reset or destroy the pool afterwards, and not before, because the
// entries being detached lie inside the items.
void FreeSegments(ColumnLayout* layout) {
  while (Segment* segment = layout->first) {
    for (uint32_t c = 0; c < layout->columns; c++)
      for (Item* item = segment->first[c]; item; item = item->next)
        if (item->article) NewsFlow_detachLayoutEntry(layout->flow, item->article, &item->entry);
    layout->first = segment->next;
    std::free(segment);
  }
  layout->last = nullptr;
}

void Clear(void* self) {
  ColumnLayout* layout = Self(self);
  FreeSegments(layout);
  NewsFlowBlockPool_reset(layout->pool, kPoolStart);
  // Growth of the discarded content must not be reported with the next article added.
  layout->pendingGrowth = 0;
}

void Destroy(void* self) {
  ColumnLayout* layout = Self(self);
  FreeSegments(layout);
  NewsFlowBlockPool_destroy(layout->pool);
  std::free(layout);
}

bool Matches(void* self, uint32_t columns, uint32_t columnWidth) {
  return Self(self)->columns == columns && Self(self)->columnWidth == columnWidth;
}

// Finds the first segment that reaches below top, then walks each column from there on its own,
// since a column's y depends only on the heights above it in that column.
void Paint(void* self, uint32_t leftOffset, uint32_t topInset, uint32_t top, uint32_t bottom, NewsFlowPaint* paint) {
  ColumnLayout* layout = Self(self);
  uint32_t base[kMaxColumns] = {};
  Segment* start = layout->first;
  for (; start; start = start->next) {
    uint32_t ends[kMaxColumns];
    for (uint32_t c = 0; c < layout->columns; c++) ends[c] = base[c] + start->height[c];
    // A segment is skipped only if even its tallest column ends at or above top. Its heights are
    // then added to base, so the walk below starts at the right y in each column.
    if (Tallest(layout, ends) > top) break;
    for (uint32_t c = 0; c < layout->columns; c++) base[c] = ends[c];
  }
  for (uint32_t c = 0; c < layout->columns; c++) {
    uint32_t y = base[c];
    for (Segment* segment = start; segment && y < bottom; segment = segment->next) {
      for (Item* item = segment->first[c]; item && y < bottom; item = item->next) {
        uint32_t itemTop = y;
        y += item->height;
        // Tiles that end at or above top and spacers are not painted, but their height has already
        // been added to y.
        if (y <= top || !item->article) continue;
        // The layout's top is drawn at topInset: a tile at 150 with top 100 and an inset of 20 is
        // painted at 70.
        NewsFlow_addPaintBox(layout->flow, paint, item->article, leftOffset + c * layout->columnWidth,
                             itemTop + topInset - top, layout->columnWidth, item->height);
      }
    }
  }
}

void EndPaint(void*) {}

// Tells whether the columns are filled down to bottom, and how many articles lie in segments
// beyond that point. Without a check, or for an empty range, it answers true with the count of the
// whole layout.
bool Covers(void* self, bool check, uint32_t top, uint32_t bottom, uint32_t* countOut) {
  ColumnLayout* layout = Self(self);
  if (!check || top >= bottom) {
    if (countOut) *countOut = Count(self);
    return true;
  }
  uint32_t running[kMaxColumns] = {};
  Segment* segment = layout->first;
  bool reachedTop = false;
  for (; segment; segment = segment->next) {
    uint32_t shortest = UINT32_MAX;
    for (uint32_t c = 0; c < layout->columns; c++) {
      running[c] += segment->height[c];
      if (running[c] < shortest) shortest = running[c];
    }
    if (!reachedTop) reachedTop = Tallest(layout, running) >= top;
    // The shortest column decides: with running heights of 500 and 380, a bottom of 400 is not
    // covered yet, and the next segment is added.
    if (reachedTop && shortest >= bottom) break;
  }
  if (!segment) {
    if (countOut) *countOut = 0;
    return false;
  }
  // Counts whole segments only; articles further down in the segment that completed the cover are
  // not included.
  uint32_t below = 0;
  for (Segment* after = segment->next; after; after = after->next) below += after->count;
  if (countOut) *countOut = below;
  return true;
}

// A true result ends Collect. Spacers and, with skipKnown, articles already in the list give
// false, so the search goes on past them.
bool Offer(ColumnLayout* layout, NewsFlowArticleList* list, Item* item, bool skipKnown) {
  if (!item->article) return false;
  if (skipKnown && NewsFlowArticleList_contains(layout->flow, list, item->article)) return false;
  return NewsFlowArticleList_add(layout->flow, list, item->article);
}

// Offers articles to the list by distance from the centre: first the tile crossing it in each
// column, then in turn the nearest one below and the nearest one above. Returns true as soon as
// Offer does, and false when no candidate is left in the range.
bool Collect(void* self, NewsFlowArticleList* list, uint32_t centre, uint32_t rangeTop, uint32_t rangeBottom,
             bool skipKnown) {
  ColumnLayout* layout = Self(self);
  // Per column: the next item below the centre with its top, and the next above with its
  // bottom.
  Item* down[kMaxColumns] = {};
  Item* up[kMaxColumns] = {};
  uint32_t downTop[kMaxColumns] = {};
  uint32_t upBottom[kMaxColumns] = {};
  for (uint32_t c = 0; c < layout->columns; c++) {
    uint32_t y = 0;
    Item* last = nullptr;
    Item* found = nullptr;
    for (Segment* segment = layout->first; segment && !found; segment = segment->next)
      for (Item* item = segment->first[c]; item && !found; item = item->next) {
        // Finds the first tile whose bottom lies beyond the centre. With heights 100, 200, 150 and
        // a centre of 250 it is the second: y is 100, the search down continues from 300 and the
        // search up from 100.
        if (y + item->height > centre) found = item;
        else y += item->height;
        last = item;
      }
    if (found) {
      if (Offer(layout, list, found, skipKnown)) return true;
      down[c] = ColumnNext(found);
      downTop[c] = y + found->height;
      up[c] = ColumnPrevious(found);
      upBottom[c] = y;
    } else if (last) {
      // The column ends at or above the centre, so there is nothing below and the search up starts
      // from its last item.
      up[c] = last;
      upBottom[c] = y;
    }
  }
  for (;;) {
    int below = -1;
    for (uint32_t c = 0; c < layout->columns; c++)
      if (down[c] && downTop[c] < rangeBottom && (below < 0 || downTop[c] < downTop[below])) below = int(c);
    if (below >= 0) {
      Item* item = down[below];
      if (Offer(layout, list, item, skipKnown)) return true;
      downTop[below] += item->height;
      down[below] = ColumnNext(item);
    }
    int above = -1;
    for (uint32_t c = 0; c < layout->columns; c++)
      if (up[c] && upBottom[c] > rangeTop && (above < 0 || upBottom[c] > upBottom[above])) above = int(c);
    if (above >= 0) {
      Item* item = up[above];
      if (Offer(layout, list, item, skipKnown)) return true;
      // The bottom of the tile above is the top of the one just offered, so the position follows
      // without calling TopOf.
      upBottom[above] -= item->height;
      up[above] = ColumnPrevious(item);
    }
    if (below < 0 && above < 0) return false;
  }
}

bool GetRect(void* self, NewsFlowItem* article, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) {
  ColumnLayout* layout = Self(self);
  Item* item = ItemOf(layout, article);
  if (!item) return false;
  if (x) *x = item->column * layout->columnWidth;
  if (y) *y = TopOf(layout, item);
  if (width) *width = layout->columnWidth;
  if (height) *height = item->height;
  return true;
}

NewsFlowItem* ArticleAtPoint(void* self, uint32_t x, uint32_t y) {
  ColumnLayout* layout = Self(self);
  // Create refuses a width of 0, so the division is defined. With a width of 200, an x of 450
  // falls in column 2, which is outside a layout of two columns.
  uint32_t column = x / layout->columnWidth;
  if (column >= layout->columns) return nullptr;
  uint32_t base = 0;
  for (Segment* segment = layout->first; segment; segment = segment->next) {
    if (base + segment->height[column] > y) {
      for (Item* item = segment->first[column]; item; item = item->next) {
        base += item->height;
        // A tile covers its top but not its bottom edge. A point on a spacer returns its null
        // article, the same as no hit.
        if (base > y) return item->article;
      }
      return nullptr;
    }
    base += segment->height[column];
  }
  return nullptr;
}

NewsFlowItem* ArticleAtIndex(void* self, uint32_t index) {
  ColumnLayout* layout = Self(self);
  for (Segment* segment = layout->first; segment; segment = segment->next) {
    if (index < segment->count) {
      Item* item = ItemAtPosition(layout, segment, int32_t(index));
      return item ? item->article : nullptr;
    }
    // Cannot wrap below 0, because index is at least count when this is reached.
    index -= segment->count;
  }
  return nullptr;
}

int32_t IndexOf(void* self, NewsFlowItem* article) {
  ColumnLayout* layout = Self(self);
  Item* item = ItemOf(layout, article);
  if (!item) return -1;
  // The position counts within the segment only; the counts of the segments before it make it an
  // index into the whole layout, matching ArticleAtIndex.
  int32_t index = item->position;
  for (Segment* segment = layout->first; segment != item->segment; segment = segment->next)
    index += int32_t(segment->count);
  return index;
}

bool IsEmpty(void* self) { return !Self(self)->first || !Self(self)->first->count; }

NewsFlowItem* Previous(void* self, NewsFlowItem* article) {
  ColumnLayout* layout = Self(self);
  Item* item = ItemOf(layout, article);
  if (!item) return nullptr;
  if (item->position > 0) {
    Item* before = ItemAtPosition(layout, item->segment, item->position - 1);
    return before ? before->article : nullptr;
  }
  // At the first position of a segment the answer is the last article of the nearest earlier one.
  // Remove can leave segments with no articles in the list, so these are passed over.
  for (Segment* segment = item->segment->previous; segment; segment = segment->previous)
    if (segment->count) {
      Item* before = ItemAtPosition(layout, segment, int32_t(segment->count) - 1);
      return before ? before->article : nullptr;
    }
  return nullptr;
}

NewsFlowItem* Next(void* self, NewsFlowItem* article) {
  ColumnLayout* layout = Self(self);
  Item* item = ItemOf(layout, article);
  if (!item) return nullptr;
  if (uint32_t(item->position) + 1 < item->segment->count) {
    Item* after = ItemAtPosition(layout, item->segment, item->position + 1);
    return after ? after->article : nullptr;
  }
  // Mirrors Previous: after the last article of a segment comes position 0 of the next segment
  // that has any.
  for (Segment* segment = item->segment->next; segment; segment = segment->next)
    if (segment->count) {
      Item* after = ItemAtPosition(layout, segment, 0);
      return after ? after->article : nullptr;
    }
  return nullptr;
}

// Takes the article out and closes the gap in the positions. A segment that becomes empty stays
// linked until FreeSegments.
void Remove(void* self, NewsFlowItem* article) {
  ColumnLayout* layout = Self(self);
  Item* item = ItemOf(layout, article);
  if (!item) return;
  Segment* segment = item->segment;
  uint32_t column = item->column;
  Unlink(item);
  // Lowers the later positions by one, so that ItemAtPosition still finds each value below the new
  // count.
  for (uint32_t c = 0; c < layout->columns; c++)
    for (Item* other = segment->first[c]; other; other = other->next)
      if (other->article && other->position > item->position) other->position--;
  segment->count--;
  // A prepend segment keeps the room: its spacer takes the height back.
  Item* head = segment->first[column];
  // With a spacer of 10 and a removed article of 50, the spacer becomes 60: the column height and
  // the tiles below the gap stay, and those between move down. A column without a spacer shrinks
  // instead and its lower tiles move up, also in a prepend segment whose spacers went to a newer
  // front segment.
  if (head && !head->article) head->height += item->height;
  else segment->height[column] -= item->height;
  // The entry is part of the item, so it has to be detached before the block goes back to the
  // pool.
  NewsFlow_detachLayoutEntry(layout->flow, article, &item->entry);
  NewsFlowBlockPool_free(layout->pool, item);
}

}  // namespace

NewsFlowLayout* NewsFlowColumnLayout_create(uint32_t columns, uint32_t columnWidth, NewsFlow* flow) {
  // Guards what the methods rely on: column indexes within the fixed arrays, at least one column,
  // and a width that can be divided by.
  if (columns < 1 || columns > kMaxColumns || !columnWidth) return nullptr;
  auto* layout = static_cast<ColumnLayout*>(std::calloc(1, sizeof(ColumnLayout)));
  if (!layout) return nullptr;
  layout->pool = NewsFlowBlockPool_create(sizeof(Item), kPoolStart);
  if (!layout->pool) {
    std::free(layout);
    return nullptr;
  }
  layout->columns = columns;
  layout->columnWidth = columnWidth;
  layout->flow = flow;
  // The first value is the layout itself, which the methods get back as self. The functions are
  // matched by order alone, so this list must follow the field order of NewsFlowLayout. The
  // returned table lies inside the allocation that Destroy frees, and must not be used after that.
  layout->table = NewsFlowLayout{layout,   Destroy, Matches,        Paint,          EndPaint, Covers,  Collect,
                                 GetRect,  ArticleAtPoint, ArticleAtIndex, IndexOf,  Count,   Height,
                                 IsEmpty,  Previous, Next,           Add,            Clear,    Remove};
  return &layout->table;
}
