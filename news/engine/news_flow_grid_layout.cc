// The grid layout of the phone: rows of one of seven kinds, each holding a fixed number of
// articles. Tiles side by side must have nearly the same height, a stack beside a large
// tile must fill its height, and full-width and large tiles want wide pictures; so articles
// wait in a queue (one for prepends, one for appends) until a group of them fits a row.
//
// Heights are remembered per width (the current pair and two earlier ones), so that trying
// an article again as a partner at a width it was measured at costs no measurement.
#include <cstdlib>
#include <initializer_list>

#include "news/engine/news_flow_block_pool.h"
#include "news/engine/news_flow_layout.h"

namespace {

constexpr uint32_t kKinds = 7;
constexpr uint32_t kNoKind = kKinds;
constexpr uint32_t kMaxCapacity = 4;
constexpr uint32_t kEntryPoolStart = 100;
constexpr uint32_t kRowPoolStart = 25;
// How far the heights of tiles side by side (or a stack and its large tile) may differ.
constexpr uint32_t kTolerance = 20;
// A wide picture is at most this many hundredths as high as it is wide.
constexpr uint32_t kWidePercent = 51;
// The most later articles looked at as stack tiles for one large tile.
constexpr uint32_t kStackCandidates = 32;

struct Row;

struct Entry {
  NewsFlowLayoutEntry entry;  // first: the layout
  Entry* next;                // in its row or waiting list
  NewsFlowItem* article;
  uint32_t height;  // the current (height, width) pair; width 0: not measured
  uint32_t width;
  uint32_t earlierHeight[2];
  uint32_t earlierWidth[2];  // 0: free
  bool pictureKnown;
  uint32_t pictureWidth;
  uint32_t pictureHeight;
  Row* row;        // null while waiting
  bool prepended;  // which waiting list, while waiting
  // The slot within the row.
  uint32_t x, y, slotWidth, slotHeight;
};

struct Row {
  Row* previous;
  Row* next;
  uint32_t kind;
  bool side;
  Entry* first;
  bool prepend;
  uint32_t height;
};

struct WaitList {
  Entry* head;
  Entry* tail;
  uint32_t count;
};

struct GridLayout {
  NewsFlowLayout table;
  uint32_t columns;
  uint32_t columnWidth;
  bool landscape;
  NewsFlow* flow;
  Row* first;
  Row* last;
  WaitList prepended;
  WaitList appended;
  uint32_t kinds[kKinds];
  uint32_t kindCount;
  uint32_t largest;
  uint32_t lastKind;
  // The sum of the rows' heights and of their capacities, kept as rows come and go so that
  // adding an article does not walk every row.
  uint32_t height;
  uint32_t count;
  NewsFlowBlockPool* entries;
  NewsFlowBlockPool* rows;
};

GridLayout* Self(void* self) { return static_cast<GridLayout*>(self); }

uint32_t Capacity(uint32_t kind, uint32_t columns, bool landscape) {
  switch (kind) {
    case 0: return columns >= 2 ? columns : 0;
    case 1: return columns == 1 || (columns == 2 && !landscape) ? 1 : 0;
    case 2: return columns == 2 ? 3 : 0;
    case 3: return columns == 2 ? 4 : 0;
    case 4: return columns == 3 ? 2 : 0;
    case 5: return columns == 3 ? 3 : 0;
    case 6: return columns == 3 ? 4 : 0;
    default: return 0;
  }
}

uint32_t CapacityOf(const GridLayout* layout, uint32_t kind) {
  return Capacity(kind, layout->columns, layout->landscape);
}

// Kinds whose large side alternates from row to row.
bool HasSide(const GridLayout* layout, uint32_t kind) { return kind >= 2 || (kind == 0 && layout->columns == 2); }

bool IsStack(uint32_t kind) { return kind == 2 || kind == 3 || kind == 5 || kind == 6; }

// The first slot's width; the other slots of kinds 2 to 6 share the rest.
uint32_t FirstWidth(const GridLayout* layout, uint32_t kind, bool side) {
  uint32_t w = layout->columnWidth, total = layout->columns * w;
  if (kind == 1) return total;
  if (kind == 0 && layout->columns != 2) return w;
  uint32_t span = kind == 0 ? 2 * w : total;
  uint32_t f = ((6 * span + 7) / 2) / 7;
  return side ? span - f : f;
}

// The width of slot i (> 0) and its x.
void OtherSlot(const GridLayout* layout, uint32_t kind, uint32_t first, uint32_t i, uint32_t* x, uint32_t* width) {
  uint32_t w = layout->columnWidth, total = layout->columns * w;
  if (kind == 0 && layout->columns != 2) {
    *x = i * w;
    *width = w;
    return;
  }
  *x = first;
  *width = total - first;
}

Entry* EntryOf(GridLayout* layout, NewsFlowItem* article) {
  if (!article) return nullptr;
  return reinterpret_cast<Entry*>(NewsFlow_findLayoutEntry(layout->flow, &layout->table, article));
}

void Push(WaitList* list, Entry* entry, bool atHead) {
  entry->row = nullptr;
  if (atHead) {
    entry->next = list->head;
    list->head = entry;
    if (!list->tail) list->tail = entry;
  } else {
    entry->next = nullptr;
    if (list->tail) list->tail->next = entry;
    else list->head = entry;
    list->tail = entry;
  }
  list->count++;
}

void Take(WaitList* list, Entry* entry) {
  Entry* previous = nullptr;
  for (Entry* e = list->head; e; previous = e, e = e->next) {
    if (e != entry) continue;
    if (previous) previous->next = e->next;
    else list->head = e->next;
    if (list->tail == e) list->tail = previous;
    e->next = nullptr;
    list->count--;
    return;
  }
}

void FreeEntry(GridLayout* layout, Entry* entry) {
  NewsFlow_detachLayoutEntry(layout->flow, entry->article, &entry->entry);
  NewsFlowBlockPool_free(layout->entries, entry);
}

// The entry's height at the width, from its remembered pairs when it was measured there.
// 0: the article cannot be laid out there; the entry then leaves the list and is freed.
uint32_t Measure(GridLayout* layout, WaitList* list, Entry* entry, uint32_t width) {
  if (entry->width != width) {
    int hit = -1;
    for (int i = 0; i < 2; i++)
      if (entry->earlierWidth[i] == width) hit = i;
    if (hit >= 0) {
      uint32_t h = entry->earlierHeight[hit], w = entry->earlierWidth[hit];
      entry->earlierHeight[hit] = entry->height;
      entry->earlierWidth[hit] = entry->width;
      entry->height = h;
      entry->width = w;
    } else {
      if (entry->width) {
        int place = !entry->earlierWidth[0] ? 0 : 1;
        entry->earlierHeight[place] = entry->height;
        entry->earlierWidth[place] = entry->width;
      }
      entry->width = width;
      entry->height = NewsFlow_measureArticle(layout->flow, entry->article, width, 0);
    }
  }
  if (!entry->height) {
    Take(list, entry);
    FreeEntry(layout, entry);
    return 0;
  }
  return entry->height;
}

void Picture(GridLayout* layout, Entry* entry) {
  if (entry->pictureKnown) return;
  NewsFlow_getArticleImageSize(layout->flow, entry->article, &entry->pictureWidth, &entry->pictureHeight);
  entry->pictureKnown = true;
}

bool HasPicture(GridLayout* layout, Entry* entry) {
  Picture(layout, entry);
  return entry->pictureWidth > 0;
}

// A picture at least `width` wide and no taller than about half its width.
bool WidePicture(GridLayout* layout, Entry* entry, uint32_t width) {
  Picture(layout, entry);
  return entry->pictureWidth && entry->pictureWidth >= width &&
         uint64_t(entry->pictureHeight) * 100 <= uint64_t(entry->pictureWidth) * kWidePercent;
}

bool Chosen(Entry* const* chosen, uint32_t count, const Entry* entry) {
  for (uint32_t i = 0; i < count; i++)
    if (chosen[i] == entry) return true;
  return false;
}

// The side of a new row of the kind at the end being extended: the opposite of the nearest
// row that has a side.
bool SideFor(const GridLayout* layout, uint32_t kind, bool prepend) {
  if (!HasSide(layout, kind)) return false;
  for (Row* row = prepend ? layout->first : layout->last; row; row = prepend ? row->next : row->previous)
    if (HasSide(layout, row->kind)) return !row->side;
  return false;
}

struct Pick {
  Entry* entries[kMaxCapacity];
  uint32_t height;
};

bool PickFullWidth(GridLayout* layout, WaitList* list, Pick* pick) {
  uint32_t total = layout->columns * layout->columnWidth;
  for (Entry *e = list->head, *next; e; e = next) {
    next = e->next;
    if (layout->columns != 1 && !WidePicture(layout, e, total)) continue;
    uint32_t h = Measure(layout, list, e, total);
    if (!h) continue;
    pick->entries[0] = e;
    pick->height = h;
    return true;
  }
  return false;
}

// Tiles side by side (kinds 0 and 4): partners of nearly the first tile's height.
bool PickSideBySide(GridLayout* layout, WaitList* list, uint32_t kind, bool side, Pick* pick) {
  uint32_t capacity = CapacityOf(layout, kind), first = FirstWidth(layout, kind, side);
  if (kind == 4 && first < layout->columnWidth) return false;
  for (Entry *e = list->head, *next; e; e = next) {
    next = e->next;
    if (kind == 4 && !WidePicture(layout, e, first)) continue;
    uint32_t h0 = Measure(layout, list, e, first);
    if (!h0) continue;
    bool picture = HasPicture(layout, e);
    pick->entries[0] = e;
    uint32_t tallest = h0, filled = 1;
    for (; filled < capacity; filled++) {
      uint32_t x = 0, width = 0;
      OtherSlot(layout, kind, first, filled, &x, &width);
      Entry* partner = nullptr;
      for (Entry *p = e->next, *after; p && !partner; p = after) {
        after = p->next;
        if (Chosen(pick->entries, filled, p) || HasPicture(layout, p) != picture) continue;
        uint32_t h = Measure(layout, list, p, width);
        if (!h || (h > h0 ? h - h0 : h0 - h) > kTolerance) continue;
        partner = p;
        if (h > tallest) tallest = h;
      }
      if (!partner) break;
      pick->entries[filled] = partner;
    }
    // Entries freed while looking for partners may have been this one's successor.
    next = e->next;
    if (filled == capacity) {
      pick->height = tallest;
      return true;
    }
  }
  return false;
}

// The first combination in list order of `need` candidates whose heights fill `large`.
bool FindStack(const uint32_t* heights, uint32_t candidates, uint32_t start, uint32_t need, uint32_t placed,
               uint32_t sum, uint32_t large, uint32_t* chosen) {
  if (placed == need) return sum <= large + kTolerance && sum + kTolerance * need >= large;
  for (uint32_t i = start; i < candidates; i++) {
    if (sum + heights[i] > large + kTolerance) continue;
    chosen[placed] = i;
    if (FindStack(heights, candidates, i + 1, need, placed + 1, sum + heights[i], large, chosen)) return true;
  }
  return false;
}

// A large tile with a picture beside a stack of tiles without.
bool PickStack(GridLayout* layout, WaitList* list, uint32_t kind, bool side, Pick* pick) {
  uint32_t capacity = CapacityOf(layout, kind), first = FirstWidth(layout, kind, side);
  if (first < layout->columnWidth) return false;
  uint32_t stackWidth = layout->columns * layout->columnWidth - first;
  for (Entry *e = list->head, *next; e; e = next) {
    next = e->next;
    bool fits = kind >= 5 ? WidePicture(layout, e, first) : HasPicture(layout, e);
    if (!fits) continue;
    uint32_t large = Measure(layout, list, e, first);
    if (!large) continue;
    Entry* candidates[kStackCandidates];
    uint32_t heights[kStackCandidates];
    uint32_t count = 0;
    for (Entry *p = e->next, *after; p && count < kStackCandidates; p = after) {
      after = p->next;
      if (HasPicture(layout, p)) continue;
      uint32_t h = Measure(layout, list, p, stackWidth);
      if (!h) continue;
      candidates[count] = p;
      heights[count++] = h;
    }
    next = e->next;
    uint32_t chosen[kMaxCapacity] = {};
    if (!FindStack(heights, count, 0, capacity - 1, 0, 0, large, chosen)) continue;
    pick->entries[0] = e;
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < capacity; i++) {
      pick->entries[i + 1] = candidates[chosen[i]];
      sum += heights[chosen[i]];
    }
    pick->height = sum > large ? sum : large;
    return true;
  }
  return false;
}

uint32_t RowTop(const GridLayout* layout, const Row* target) {
  uint32_t top = 0;
  for (const Row* row = layout->first; row && row != target; row = row->next) top += row->height;
  return top;
}

uint32_t Height(void* self) { return Self(self)->height; }

uint32_t Count(void* self) { return Self(self)->count; }

// Makes a row of the kind from the list; false when no group of waiting articles fits.
bool MakeRow(GridLayout* layout, WaitList* list, uint32_t kind, bool prepend, uint32_t* topOut,
             uint32_t* bottomOut) {
  uint32_t capacity = CapacityOf(layout, kind);
  if (!capacity || list->count < capacity) return false;
  bool side = SideFor(layout, kind, prepend);
  Pick pick{};
  bool found = kind == 1   ? PickFullWidth(layout, list, &pick)
               : IsStack(kind) ? PickStack(layout, list, kind, side, &pick)
                           : PickSideBySide(layout, list, kind, side, &pick);
  if (!found) return false;
  auto* row = static_cast<Row*>(NewsFlowBlockPool_allocZeroed(layout->rows));
  if (!row) return false;
  row->kind = kind;
  row->side = side;
  row->prepend = prepend;
  row->height = pick.height;
  uint32_t first = FirstWidth(layout, kind, side), stackTop = 0;
  for (uint32_t i = 0; i < capacity; i++) {
    Entry* e = pick.entries[i];
    Take(list, e);
    e->row = row;
    e->next = i + 1 < capacity ? pick.entries[i + 1] : nullptr;
    if (i == 0) {
      e->x = 0;
      e->slotWidth = first;
    } else {
      OtherSlot(layout, kind, first, i, &e->x, &e->slotWidth);
    }
    e->y = 0;
    e->slotHeight = row->height;
    if (IsStack(kind) && i > 0) {
      // The last tile of the stack takes what the tiles above it leave.
      e->y = stackTop;
      e->slotHeight = i + 1 < capacity ? e->height : row->height - stackTop;
      stackTop += e->height;
    }
  }
  row->first = pick.entries[0];
  uint32_t top = prepend ? 0 : Height(layout);
  if (prepend) {
    row->next = layout->first;
    if (layout->first) layout->first->previous = row;
    layout->first = row;
    if (!layout->last) layout->last = row;
  } else {
    row->previous = layout->last;
    if (layout->last) layout->last->next = row;
    layout->last = row;
    if (!layout->first) layout->first = row;
  }
  layout->lastKind = kind;
  layout->height += row->height;
  layout->count += capacity;
  NewsFlow_layoutArticleCountChanged(layout->flow, &layout->table, prepend ? capacity : 0, Count(layout));
  NewsFlow_layoutHeightChanged(layout->flow, &layout->table, prepend ? row->height : 0, Height(layout));
  *topOut = top;
  *bottomOut = top + row->height;
  return true;
}

void Add(void* self, NewsFlowItem* article, bool prepend, bool endOfBatch, uint32_t* topOut, uint32_t* bottomOut) {
  GridLayout* layout = Self(self);
  uint32_t top = 0, bottom = 0;
  if (topOut) *topOut = 0;
  if (bottomOut) *bottomOut = 0;
  auto* entry = static_cast<Entry*>(NewsFlowBlockPool_allocZeroed(layout->entries));
  if (!entry) return;
  entry->entry.layout = &layout->table;
  entry->article = article;
  entry->prepended = prepend;
  NewsFlow_attachLayoutEntry(layout->flow, article, &entry->entry);
  WaitList* list = prepend ? &layout->prepended : &layout->appended;
  Push(list, entry, prepend);
  uint32_t k = list->count;
  if (!endOfBatch) {
    while (k > layout->largest && list->count) {
      for (uint32_t i = 0; i < layout->kindCount; i++) {
        uint32_t kind = layout->kinds[i];
        if (kind == layout->lastKind || !MakeRow(layout, list, kind, prepend, &top, &bottom)) continue;
        if (topOut) *topOut = top;
        if (bottomOut) *bottomOut = bottom;
        return;
      }
      // The same kind again only when many articles wait for a row.
      if (layout->lastKind == kNoKind || k < 3 * layout->largest ||
          !MakeRow(layout, list, layout->lastKind, prepend, &top, &bottom))
        break;
      if (topOut) *topOut = top;
      if (bottomOut) *bottomOut = bottom;
    }
    return;
  }
  // The end of a batch: place whatever still fits a row.
  for (bool made = true; made && list->count;) {
    made = false;
    for (uint32_t i = 0; i < layout->kindCount && !made; i++) {
      uint32_t kind = layout->kinds[i];
      if (CapacityOf(layout, kind) > list->count) continue;
      made = MakeRow(layout, list, kind, prepend, &top, &bottom);
    }
    if (made) {
      if (topOut) *topOut = top;
      if (bottomOut) *bottomOut = bottom;
    }
  }
}

void FreeAll(GridLayout* layout) {
  while (Row* row = layout->first) {
    for (Entry* e = row->first; e; e = e->next) NewsFlow_detachLayoutEntry(layout->flow, e->article, &e->entry);
    layout->first = row->next;
  }
  layout->last = nullptr;
  layout->height = layout->count = 0;
  for (WaitList* list : {&layout->prepended, &layout->appended}) {
    for (Entry* e = list->head; e; e = e->next) NewsFlow_detachLayoutEntry(layout->flow, e->article, &e->entry);
    *list = WaitList{};
  }
  layout->lastKind = kNoKind;
}

void Clear(void* self) {
  GridLayout* layout = Self(self);
  FreeAll(layout);
  NewsFlowBlockPool_reset(layout->entries, kEntryPoolStart);
  NewsFlowBlockPool_reset(layout->rows, kRowPoolStart);
}

void Destroy(void* self) {
  GridLayout* layout = Self(self);
  FreeAll(layout);
  NewsFlowBlockPool_destroy(layout->entries);
  NewsFlowBlockPool_destroy(layout->rows);
  std::free(layout);
}

bool Matches(void* self, uint32_t columns, uint32_t columnWidth) {
  return Self(self)->columns == columns && Self(self)->columnWidth == columnWidth;
}

void Paint(void* self, uint32_t leftOffset, uint32_t topInset, uint32_t top, uint32_t bottom, NewsFlowPaint* paint) {
  GridLayout* layout = Self(self);
  uint32_t y = 0;
  for (Row* row = layout->first; row; row = row->next) {
    uint32_t rowTop = y;
    y += row->height;
    if (y <= top) continue;
    if (rowTop >= bottom) break;
    for (Entry* e = row->first; e; e = e->next)
      NewsFlow_addPaintBox(layout->flow, paint, e->article, leftOffset + e->x, rowTop + topInset + e->y - top,
                           e->slotWidth, e->slotHeight);
  }
}

void EndPaint(void*) {}

bool Covers(void* self, bool check, uint32_t top, uint32_t bottom, uint32_t* countOut) {
  GridLayout* layout = Self(self);
  if (!check || top >= bottom) {
    if (countOut) *countOut = Count(self);
    return true;
  }
  uint32_t y = 0;
  Row* row = layout->first;
  for (; row; row = row->next) {
    y += row->height;
    if (y >= bottom && y > top) break;
  }
  if (!row) {
    if (countOut) *countOut = 0;
    return false;
  }
  uint32_t count = 0;
  for (; row; row = row->next) count += CapacityOf(layout, row->kind);
  if (countOut) *countOut = count;
  return true;
}

// Adds the row's entries that overlap the range; true when the list became full.
bool CollectRow(GridLayout* layout, NewsFlowArticleList* list, Row* row, uint32_t rowTop, uint32_t rangeTop,
                uint32_t rangeBottom, bool skipKnown) {
  for (Entry* e = row->first; e; e = e->next) {
    uint32_t top = rowTop + e->y;
    if (top >= rangeBottom || top + e->slotHeight <= rangeTop) continue;
    if (skipKnown && NewsFlowArticleList_contains(layout->flow, list, e->article)) continue;
    if (NewsFlowArticleList_add(layout->flow, list, e->article)) return true;
  }
  return false;
}

bool Collect(void* self, NewsFlowArticleList* list, uint32_t centre, uint32_t rangeTop, uint32_t rangeBottom,
             bool skipKnown) {
  GridLayout* layout = Self(self);
  Row* middle = layout->first;
  uint32_t middleTop = 0;
  while (middle && middle->next && middleTop + middle->height <= centre) {
    middleTop += middle->height;
    middle = middle->next;
  }
  if (!middle) return false;
  if (CollectRow(layout, list, middle, middleTop, rangeTop, rangeBottom, skipKnown)) return true;
  Row* up = middle->previous;
  Row* down = middle->next;
  uint32_t upTop = up ? middleTop - up->height : 0;
  uint32_t downTop = middleTop + middle->height;
  while (up || down) {
    if (up) {
      if (CollectRow(layout, list, up, upTop, rangeTop, rangeBottom, skipKnown)) return true;
      up = up->previous;
      if (up) upTop -= up->height;
    }
    if (down) {
      if (CollectRow(layout, list, down, downTop, rangeTop, rangeBottom, skipKnown)) return true;
      downTop += down->height;
      down = down->next;
    }
  }
  return false;
}

bool GetRect(void* self, NewsFlowItem* article, uint32_t* x, uint32_t* y, uint32_t* width, uint32_t* height) {
  GridLayout* layout = Self(self);
  Entry* e = EntryOf(layout, article);
  if (!e || !e->row) return false;
  // Callers ask only for what they need; the others are null.
  if (x) *x = e->x;
  if (y) *y = RowTop(layout, e->row) + e->y;
  if (width) *width = e->slotWidth;
  if (height) *height = e->slotHeight;
  return true;
}

NewsFlowItem* ArticleAtPoint(void* self, uint32_t x, uint32_t y) {
  GridLayout* layout = Self(self);
  if (x >= layout->columns * layout->columnWidth) return nullptr;
  uint32_t top = 0;
  for (Row* row = layout->first; row; top += row->height, row = row->next) {
    if (y >= top + row->height) continue;
    for (Entry* e = row->first; e; e = e->next)
      if (x >= e->x && x < e->x + e->slotWidth && y >= top + e->y && y < top + e->y + e->slotHeight)
        return e->article;
    return nullptr;
  }
  return nullptr;
}

NewsFlowItem* ArticleAtIndex(void* self, uint32_t index) {
  for (Row* row = Self(self)->first; row; row = row->next)
    for (Entry* e = row->first; e; e = e->next)
      if (!index--) return e->article;
  return nullptr;
}

int32_t IndexOf(void* self, NewsFlowItem* article) {
  GridLayout* layout = Self(self);
  Entry* entry = EntryOf(layout, article);
  if (!entry || !entry->row) return -1;
  int32_t index = 0;
  for (Row* row = layout->first; row; row = row->next)
    for (Entry* e = row->first; e; e = e->next, index++)
      if (e == entry) return index;
  return -1;
}

bool IsEmpty(void* self) {
  GridLayout* layout = Self(self);
  return !layout->first && !layout->prepended.head && !layout->appended.head;
}

NewsFlowItem* Previous(void* self, NewsFlowItem* article) {
  GridLayout* layout = Self(self);
  Entry* entry = EntryOf(layout, article);
  if (!entry || !entry->row) return nullptr;
  Entry* before = nullptr;
  for (Entry* e = entry->row->first; e && e != entry; e = e->next) before = e;
  if (before) return before->article;
  Row* row = entry->row->previous;
  if (!row) return nullptr;
  Entry* e = row->first;
  while (e->next) e = e->next;
  return e->article;
}

NewsFlowItem* Next(void* self, NewsFlowItem* article) {
  GridLayout* layout = Self(self);
  Entry* entry = EntryOf(layout, article);
  if (!entry || !entry->row) return nullptr;
  if (entry->next) return entry->next->article;
  return entry->row->next ? entry->row->next->first->article : nullptr;
}

void Remove(void* self, NewsFlowItem* article) {
  GridLayout* layout = Self(self);
  Entry* entry = EntryOf(layout, article);
  if (!entry) return;
  if (Row* row = entry->row) {
    // The row dissolves; its other articles wait again on the side it was made from.
    if (row->previous) row->previous->next = row->next;
    else layout->first = row->next;
    if (row->next) row->next->previous = row->previous;
    else layout->last = row->previous;
    layout->height -= row->height;
    layout->count -= CapacityOf(layout, row->kind);
    WaitList* list = row->prepend ? &layout->prepended : &layout->appended;
    for (Entry *e = row->first, *next; e; e = next) {
      next = e->next;
      if (e == entry) continue;
      e->prepended = row->prepend;
      Push(list, e, false);
    }
    NewsFlowBlockPool_free(layout->rows, row);
  } else {
    Take(entry->prepended ? &layout->prepended : &layout->appended, entry);
  }
  FreeEntry(layout, entry);
}

}  // namespace

NewsFlowLayout* NewsFlowGridLayout_create(uint32_t columns, uint32_t columnWidth, bool landscape, NewsFlow* flow) {
  if (columns < 1 || columns > 3 || !columnWidth) return nullptr;
  auto* layout = static_cast<GridLayout*>(std::calloc(1, sizeof(GridLayout)));
  if (!layout) return nullptr;
  layout->columns = columns;
  layout->columnWidth = columnWidth;
  layout->landscape = landscape;
  layout->flow = flow;
  layout->lastKind = kNoKind;
  for (uint32_t kind = 0; kind < kKinds; kind++) {
    uint32_t capacity = Capacity(kind, columns, landscape);
    if (!capacity) continue;
    layout->kinds[layout->kindCount++] = kind;
    if (capacity > layout->largest) layout->largest = capacity;
  }
  layout->entries = layout->kindCount ? NewsFlowBlockPool_create(sizeof(Entry), kEntryPoolStart) : nullptr;
  layout->rows = layout->entries ? NewsFlowBlockPool_create(sizeof(Row), kRowPoolStart) : nullptr;
  if (!layout->rows) {
    NewsFlowBlockPool_destroy(layout->entries);
    std::free(layout);
    return nullptr;
  }
  layout->table = NewsFlowLayout{layout,   Destroy, Matches,        Paint,          EndPaint, Covers,  Collect,
                                 GetRect,  ArticleAtPoint, ArticleAtIndex, IndexOf,  Count,   Height,
                                 IsEmpty,  Previous, Next,           Add,            Clear,    Remove};
  return &layout->table;
}

// The usable row kinds, for tests: their number, and the kinds with the largest capacity.
uint32_t NewsFlowGridLayout_kinds(const NewsFlowLayout* table, uint32_t* kinds, uint32_t* largest) {
  const GridLayout* layout = static_cast<const GridLayout*>(table->self);
  for (uint32_t i = 0; i < layout->kindCount; i++) kinds[i] = layout->kinds[i];
  *largest = layout->largest;
  return layout->kindCount;
}
