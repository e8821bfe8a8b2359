// The engine's side of layout and drawing: the paint list, the calls layouts make back
// (measuring, entries, article lists, batched count and height notes), adding runs of
// articles to both layouts, the visible arrays and the eviction of retention lists, and the
// rendering of tile images one at a time.
#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_values.h"
#include "news/render/news_layout_program.h"
#include "news/render/news_template.h"

namespace {

// Limits how many articles in front of the selected one NewsFlow_collectVisible takes, so that the
// rest of the array goes to those after it.
constexpr uint32_t kMaxPreviousAroundSelected = 3;

// Null when the current mode has no template. AddRun and NewsFlow_renderNextTile test for that
// first and do nothing, so articles wait instead of being dropped for lack of a program.
NewsTemplate* TileTemplate(const NewsFlow* flow) {
  return flow->overviewMode ? flow->previewTileTemplate : flow->simpleTileTemplate;
}

// The tile's layout program, or null when there is no template or the text does not parse.
NewsLayoutProgram* TileProgram(NewsFlow* flow, NewsFlowItem* item, bool imageAvailable) {
  if (!TileTemplate(flow)) return nullptr;
  size_t length = 0;
  char* text = NewsFlow_expandArticleTemplate(flow, item, true, imageAvailable, &length);
  NewsLayoutProgram* program = text ? NewsLayoutProgram_parse(text, length, nullptr, nullptr) : nullptr;
  // The text is freed whether or not it parsed, so the program must not point into it.
  std::free(text);
  return program;
}

// The string belongs to the article's properties, so it is valid only while the article lives. A
// missing or non-string title gives an empty string, never null.
const char* TitleOf(const NewsFlowItem* item) {
  const cJSON* title = cJSON_GetObjectItemCaseSensitive(item->properties, "title");
  return cJSON_IsString(title) ? title->valuestring : "";
}

// --- Notes ---

void NotifyUpdated(NewsFlow* flow, uint32_t from, uint32_t to) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articlesUpdated) l->articlesUpdated(flow, l->userdata, from, to);
  });
}

// Adds without wrapping: a sum past UINT32_MAX stays at UINT32_MAX, so an open-ended range keeps
// its bottom below its top.
uint32_t Plus(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Batches one kind of note while a run is added: a growing value accumulates what was added
// in front, a smaller one sends what waits first, 0 goes out at once.
void BatchNote(NewsFlow* flow, uint32_t* pendingAdded, uint32_t* pending, uint32_t added, uint32_t value,
               void (*send)(NewsFlow*, uint32_t, uint32_t)) {
  // A value of 0 also discards what was waiting, since a count or height from before the layout
  // became empty means nothing to a listener any more.
  if (!value) {
    *pending = *pendingAdded = 0;
    send(flow, 0, 0);
  } else if (value >= *pending) {
    *pendingAdded += added;
    *pending = value;
  } else {
    // With 2 added and 7 waiting, a new value of 6 first sends (2, 7) and then waits as the start
    // of a new batch. A new value of 9 would have replaced the 7 and summed the added parts.
    if (*pending) send(flow, *pendingAdded, *pending);
    *pendingAdded = added;
    *pending = value;
  }
}

// Sends what BatchNote left waiting. A pending value of 0 means nothing waits, because zeros are
// sent at once and never stored.
void FlushNotes(NewsFlow* flow) {
  if (flow->pendingArticleCount)
    NewsFlow_notifyArticleCount(flow, flow->pendingArticleCountAdded, flow->pendingArticleCount);
  if (flow->pendingColumnHeight)
    NewsFlow_notifyColumnHeight(flow, flow->pendingColumnHeightAdded, flow->pendingColumnHeight);
  flow->pendingArticleCount = flow->pendingArticleCountAdded = 0;
  flow->pendingColumnHeight = flow->pendingColumnHeightAdded = 0;
}

// Takes out the first match and keeps the order of the others. The array is also marked invalid,
// so NewsFlow_collectVisible fills the gap at its next run. An item that is not in the array
// leaves it valid.
void RemoveFromArray(NewsFlowItemArray* array, const NewsFlowItem* item) {
  for (uint32_t i = 0; i < array->count; i++)
    if (array->items[i] == item) {
      // With 5 items and a match at index 1, the 3 pointers behind it move down by one.
      std::memmove(array->items + i, array->items + i + 1, (array->count - i - 1) * sizeof(NewsFlowItem*));
      array->count--;
      array->valid = false;
      return;
    }
}

// --- Rendering ---

void DropTile(NewsFlow* flow, NewsFlowItem* item) {
  // Clears the tile state along with the image, so that NewsFlow_renderNextTile sees an article
  // without a tile. The retention node stays: the caller removes it, as DropNode and
  // NewsFlow_freeRenderedTiles do.
  if (item->tileImage) flow->platform->free(flow->platform->userdata, item->tileImage);
  item->tileImage = nullptr;
  item->tileFinal = false;
  item->tileRetryDrawn = false;
}

// A null owner is what marks the record as idle, and NewsFlow_renderNextTile starts nothing while
// it is set. Every way out of a render has to pass here, or no further tile would be drawn.
void EndRender(NewsFlow* flow) {
  flow->tileRender.owner = nullptr;
  flow->tileRender.article = nullptr;
  NewsLayoutProgram_free(flow->tileRender.program);
  flow->tileRender.program = nullptr;
}

// Called by the platform when a render ends. An image handed in belongs to this function, which
// either stores it in the article or frees it. Without an image, giveUp tells whether the article
// is dropped or kept.
void RenderDone(void* data, void* image, int giveUp) {
  auto* record = static_cast<NewsFlowTileRender*>(data);
  NewsFlow* flow = record->owner;
  const NewsFlowPlatform* platform = flow->platform;
  NewsFlowItem* item = record->article;
  // Owner and article are copied out above because this clears them. The column width and the two
  // flags stay in the record and are still read below.
  EndRender(flow);
  // The flow is only waiting to go away, so neither article nor layout is touched: the image is
  // freed and the request is ended as the last use of the flow.
  if (flow->destroyWhenIdle) {
    if (image) platform->free(platform->userdata, image);
    NewsFlow_endRequest(flow);
    return;
  }
  // The article is null after a relayout, and a changed column width or a missing layout makes the
  // drawing useless in the same way. The image is freed and the article, if any, is not dropped,
  // even when giveUp is set.
  if (!item || record->columnWidth != flow->columnWidth || !flow->layout) {
    if (image) platform->free(platform->userdata, image);
  } else if (image) {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    if (!flow->layout->getRect(flow->layout->self, item, &x, &y, &width, &height)) x = y = width = height = 0;
    void* old = item->tileImage;
    // A placeholder gives way to the final tile. Listeners get both images and the rectangle, so
    // the old image may be freed only after they all have returned. The article is already in the
    // retention list and is not appended again.
    if (old && !item->tileFinal && record->final) {
      item->tileImage = image;
      item->tileFinal = true;
      item->tileRetryDrawn = false;
      NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
        if (l->articleFullyRendered)
          l->articleFullyRendered(flow, l->userdata, old, image, flow->leftOffset + x, flow->topInset + y, width,
                                  height);
      });
      platform->free(platform->userdata, old);
    } else {
      // Only an article that had no tile is appended, which keeps one retention node for each
      // article with a tile. A second node would make the list count too high and evict too early.
      if (old) platform->free(platform->userdata, old);
      else NewsFlowRetentionList_append(flow, &flow->renderedTileList, item);
      item->tileImage = image;
      item->tileFinal = record->final;
      item->tileRetryDrawn = record->retryDrawn;
      NotifyUpdated(flow, flow->topInset + y, flow->topInset + y + height);
    }
  } else if (!giveUp) {
    // Nothing is scheduled on this path, so a failing render does not start itself again at once.
    // The article's tile state is unchanged, and a later NewsFlow_renderNextTile can pick it
    // again.
    return;  // kept for a later try
  } else {
    NewsFlow_dropArticle(flow, item);
  }
  NewsFlow_schedule(flow);
}

}  // namespace

// --- Paint list ---

void NewsFlow_beginPaint(NewsFlow* flow, uint32_t top, uint32_t height, NewsFlowPaint* paint) {
  // Fills the paint list for one strip of the column. The boxes live in the flow's own array,
  // which is reused by the next paint, so they are valid only until then. Without a layout the
  // list is empty.
  flow->paintBoxCount = 0;
  flow->painting = true;
  paint->boxes = 0;
  paint->box = flow->paintBoxes;
  if (!flow->layout) return;
  // The layout reports its tiles through NewsFlow_addPaintBox. The bottom saturates, so a huge
  // height means everything from top downwards.
  flow->layout->paint(flow->layout->self, flow->leftOffset, flow->topInset, top, Plus(top, height), paint);
  paint->boxes = flow->paintBoxCount;
  // The array may have moved while it grew during the paint, so the pointer is taken again.
  paint->box = flow->paintBoxes;
  // A paint that shows more boxes than a page holds raises the page size by at least 6 and to at
  // least two more than was shown. From a page of 10, 11 boxes give 16 and 20 boxes give 22.
  if (flow->paintBoxCount > flow->pageSize) {
    uint32_t grown = flow->pageSize + 6;
    if (flow->paintBoxCount + 2 > grown) grown = flow->paintBoxCount + 2;
    if (NewsFlow_growPageSize(flow, grown)) flow->pageSizeGrewDuringPaint = true;
  }
}

void NewsFlow_endPaint(NewsFlow* flow, NewsFlowPaint*) {
  if (flow->layout) flow->layout->endPaint(flow->layout->self);
  flow->painting = false;
  // Scheduling waits until the paint is over, so that work caused by the larger page is not
  // requested while the boxes are in use.
  if (flow->pageSizeGrewDuringPaint) {
    flow->pageSizeGrewDuringPaint = false;
    NewsFlow_schedule(flow);
  }
}

void NewsFlow_addPaintBox(NewsFlow* flow, NewsFlowPaint*, NewsFlowItem* article, uint32_t x, uint32_t y,
                          uint32_t width, uint32_t height) {
  // Capacity goes 4, 8, 16 and so on and is kept between paints. When growing fails, the old array
  // and its boxes stay valid.
  if (flow->paintBoxCount == flow->paintBoxCapacity) {
    uint32_t capacity = flow->paintBoxCapacity ? flow->paintBoxCapacity * 2 : 4;
    auto* grown = static_cast<NewsFlowPaintBox*>(std::realloc(flow->paintBoxes, capacity * sizeof(NewsFlowPaintBox)));
    if (!grown) return;  // the box is left out of this paint
    flow->paintBoxes = grown;
    flow->paintBoxCapacity = capacity;
  }
  // The image is null for an article whose tile has not been drawn yet. The box holds the tile's
  // own pointer, not a copy, so the tile must outlive the use of the box.
  flow->paintBoxes[flow->paintBoxCount++] = NewsFlowPaintBox{x, y, article->id, width, height, article->tileImage};
}

// --- Host calls for layouts ---

uint32_t NewsFlow_measureArticle(NewsFlow* flow, NewsFlowItem* article, uint32_t width, uint32_t maxHeight) {
  // Measured with the image marked as unavailable, so the height does not wait for a thumbnail. A
  // missing program returns 0 without dropping the article here.
  NewsLayoutProgram* program = TileProgram(flow, article, false);
  if (!program) return 0;
  // The smaller of the two limits applies, and 0 means that side sets none: 600 and 400 give 400,
  // 0 and 400 give 400, 600 and 0 give 600.
  uint32_t limit = flow->maxTileHeight;
  if (maxHeight && (!limit || maxHeight < limit)) limit = maxHeight;
  uint32_t height =
      flow->platform->prerender(flow->platform->userdata, program, width, limit, article->id, TitleOf(article));
  NewsLayoutProgram_free(program);
  if (!height) {
    // The layout still holds the article while it adds it: it is dropped once that returns.
    if (flow->addingToLayout) article->dead = true;
    else NewsFlow_dropArticle(flow, article);
  }
  return height;
}

// Both sizes must be numbers from 0 to UINT32_MAX, otherwise both results are 0, so a caller never
// gets one without the other. Fractions are cut off: 120.9 becomes 120. A missing image object is
// handled too, since cJSON accepts null here.
void NewsFlow_getArticleImageSize(NewsFlow*, NewsFlowItem* article, uint32_t* width, uint32_t* height) {
  const cJSON* image = cJSON_GetObjectItemCaseSensitive(article->properties, "image");
  const cJSON* w = cJSON_GetObjectItemCaseSensitive(image, "width");
  const cJSON* h = cJSON_GetObjectItemCaseSensitive(image, "height");
  bool known = cJSON_IsNumber(w) && cJSON_IsNumber(h) && w->valuedouble >= 0 && h->valuedouble >= 0 &&
               w->valuedouble <= UINT32_MAX && h->valuedouble <= UINT32_MAX;
  *width = known ? uint32_t(w->valuedouble) : 0;
  *height = known ? uint32_t(h->valuedouble) : 0;
}

// Returns true once the list is full, not when the article was stored. With a capacity of 2 the
// first add returns false, the second true, and a third returns true and stores nothing.
// Duplicates are not checked.
bool NewsFlowArticleList_add(NewsFlow*, NewsFlowArticleList* list, NewsFlowItem* article) {
  if (list->count >= list->capacity) return true;
  list->items[list->count++] = article;
  return list->count >= list->capacity;
}

bool NewsFlowArticleList_contains(NewsFlow*, const NewsFlowArticleList* list, const NewsFlowItem* article) {
  for (uint32_t i = 0; i < list->count; i++)
    if (list->items[i] == article) return true;
  return false;
}

// Puts the entry at the front of the article's chain, which holds one entry for each layout that
// has the article.
void NewsFlow_attachLayoutEntry(NewsFlow*, NewsFlowItem* article, NewsFlowLayoutEntry* entry) {
  entry->nextEntry = article->layoutEntries;
  article->layoutEntries = entry;
}

void NewsFlow_detachLayoutEntry(NewsFlow*, NewsFlowItem* article, NewsFlowLayoutEntry* entry) {
  // Walks the links rather than the entries, so the first entry needs no case of its own. An entry
  // that is not in the chain changes nothing.
  for (NewsFlowLayoutEntry** link = &article->layoutEntries; *link; link = &(*link)->nextEntry)
    if (*link == entry) {
      *link = entry->nextEntry;
      entry->nextEntry = nullptr;
      return;
    }
}

// Null means this layout does not hold the article, which is how AddRun avoids adding it twice.
NewsFlowLayoutEntry* NewsFlow_findLayoutEntry(NewsFlow*, const NewsFlowLayout* layout, NewsFlowItem* article) {
  for (NewsFlowLayoutEntry* entry = article->layoutEntries; entry; entry = entry->nextEntry)
    if (entry->layout == layout) return entry;
  return nullptr;
}

void NewsFlow_notifyArticleCount(NewsFlow* flow, uint32_t addedInFront, uint32_t count) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->articleCountUpdated) l->articleCountUpdated(flow, l->userdata, addedInFront, count);
  });
}

void NewsFlow_notifyColumnHeight(NewsFlow* flow, uint32_t addedInFront, uint32_t height) {
  NewsFlow_eachListener(flow, [&](NewsFlowListener* l) {
    if (l->columnHeightUpdated) l->columnHeightUpdated(flow, l->userdata, addedInFront, height);
  });
}

void NewsFlow_layoutArticleCountChanged(NewsFlow* flow, NewsFlowLayout* layout, uint32_t addedInFront,
                                        uint32_t count) {
  // Runs are added to both orientations, but listeners only know the current one, so notes from
  // the other layout are ignored.
  if (layout != flow->layout) return;
  if (!flow->batchingLayoutNotes) NewsFlow_notifyArticleCount(flow, addedInFront, count);
  else
    BatchNote(flow, &flow->pendingArticleCountAdded, &flow->pendingArticleCount, addedInFront, count,
              NewsFlow_notifyArticleCount);
}

void NewsFlow_layoutHeightChanged(NewsFlow* flow, NewsFlowLayout* layout, uint32_t addedInFront, uint32_t height) {
  if (layout != flow->layout) return;
  if (!flow->batchingLayoutNotes) NewsFlow_notifyColumnHeight(flow, addedInFront, height);
  else
    BatchNote(flow, &flow->pendingColumnHeightAdded, &flow->pendingColumnHeight, addedInFront, height,
              NewsFlow_notifyColumnHeight);
}

// --- Layouts of the engine ---

NewsFlowLayout* NewsFlow_createLayout(NewsFlow* flow, uint32_t columns, uint32_t columnWidth, bool landscape) {
  // The landscape flag matters only to the grid. The new layout is returned without being set as
  // the current one: that is left to the caller.
  return flow->overviewMode ? NewsFlowColumnLayout_create(columns, columnWidth, flow)
                            : NewsFlowGridLayout_create(columns, columnWidth, landscape, flow);
}

bool NewsFlow_layoutMatches(NewsFlowLayout* layout, uint32_t columns, uint32_t columnWidth) {
  return layout->matches(layout->self, columns, columnWidth);
}

void NewsFlow_destroyLayout(NewsFlow* flow, NewsFlowLayout* layout) {
  // The current layout is cleared first, so notes sent while the layout is being destroyed no
  // longer match it and are ignored.
  if (flow->layout == layout) flow->layout = nullptr;
  layout->destroy(layout->self);
}

// Returns false without a layout and then leaves articlesBelow unwritten.
bool NewsFlow_layoutCovers(NewsFlow* flow, uint32_t top, uint32_t bottom, uint32_t* articlesBelow) {
  return flow->layout && flow->layout->covers(flow->layout->self, true, top, bottom, articlesBelow);
}

namespace {

// Adds a run of articles to each of the given layouts (null ones are passed over) with
// batched notes. An article a layout already holds is not added to it again: a second
// entry would outlive the article once it is dropped, since dropping removes one entry
// per layout.
void AddRun(NewsFlow* flow, NewsFlowLayout* const (&layouts)[2], NewsFlowItem* first, uint32_t count, bool inFront) {
  if (!flow->layout || !TileTemplate(flow) || !first || !count) return;
  // Starts as an empty range, so the first real change sets both ends. If nothing changes, top
  // stays above bottom and no update is sent.
  uint32_t changedTop = UINT32_MAX, changedBottom = 0;
  flow->batchingLayoutNotes = true;
  NewsFlowItem* item = first;
  for (uint32_t i = 0; i < count && item; i++) {
    // Read in advance because the article may be dropped below, which unlinks and frees it.
    NewsFlowItem* next = item->next;
    // Even in a run meant for the front, only articles that came from a refresh are put there. The
    // end of the batch is told only for those, on the last article of the run.
    bool prepend = inFront && item->fromRefresh;
    bool endOfBatch = prepend && (i + 1 == count || !next);
    for (NewsFlowLayout* layout : layouts) {
      // An article that measured 0 in the first layout is dead by now and is not offered to the
      // second.
      if (!layout || item->dead || NewsFlow_findLayoutEntry(flow, layout, item)) continue;
      uint32_t top = UINT32_MAX, bottom = 0;
      // While this is set, NewsFlow_measureArticle only marks a failing article as dead, as the
      // layout is still working with it. The drop follows once both layouts are done.
      flow->addingToLayout = true;
      layout->add(layout->self, item, prepend, endOfBatch, &top, &bottom);
      flow->addingToLayout = false;
      // Only changes in the current layout are visible. The ranges are joined into one: 0 to 100
      // and 300 to 350 are reported as 0 to 350.
      if (layout != flow->layout || top >= bottom) continue;
      if (top < changedTop) changedTop = top;
      if (bottom > changedBottom) changedBottom = bottom;
    }
    if (item->dead) NewsFlow_dropArticle(flow, item);
    item = next;
  }
  // Batching ends before the flush, so a layout change caused by a listener is passed on directly
  // instead of being left waiting.
  flow->batchingLayoutNotes = false;
  FlushNotes(flow);
  if (changedTop < changedBottom) {
    // Positions have moved, so both arrays must be collected again before rendering or eviction
    // relies on them.
    flow->visibleArticles.valid = false;
    flow->aroundSelected.valid = false;
    NotifyUpdated(flow, Plus(changedTop, flow->topInset), Plus(changedBottom, flow->topInset));
  }
}

uint32_t ArticleCount(const NewsFlow* flow) {
  uint32_t count = 0;
  for (NewsFlowItem* item = flow->articleHead; item; item = item->next) count++;
  return count;
}

}  // namespace

void NewsFlow_layoutAdd(NewsFlow* flow, NewsFlowItem* first, uint32_t count, bool inFront) {
  AddRun(flow, {flow->portraitLayout, flow->landscapeLayout}, first, count, inFront);
}

// Only the current layout is filled: the other orientation's layout, when there is one,
// already holds the articles (new runs go to both).
void NewsFlow_fillLayout(NewsFlow* flow) {
  NewsFlowLayout* layout = flow->layout;
  if (!layout) return;
  if (layout->isEmpty(layout->self)) {
    AddRun(flow, {layout, nullptr}, flow->articleHead, ArticleCount(flow), false);
    return;
  }
  // The layout is already filled, so no add will produce notes. Listeners get its present count
  // and height directly, with nothing added in front.
  NewsFlow_notifyArticleCount(flow, 0, layout->count(layout->self));
  NewsFlow_notifyColumnHeight(flow, 0, layout->height(layout->self));
}

void NewsFlow_clearLayouts(NewsFlow* flow) {
  for (NewsFlowLayout* layout : {flow->portraitLayout, flow->landscapeLayout})
    if (layout) layout->clear(layout->self);
  // The entries went with the layouts. A pointer left here would make AddRun believe the article
  // is still held, and it would never be added again.
  for (NewsFlowItem* item = flow->articleHead; item; item = item->next) item->layoutEntries = nullptr;
}

void NewsFlow_relayout(NewsFlow* flow) {
  // A render under way still calls back; its tile was drawn for the old layout and is dropped.
  flow->tileRender.article = nullptr;
  NewsFlow_clearLayouts(flow);
  // Goes before the refill, so that each article starts again without a tile and is drawn at its
  // new size.
  NewsFlow_freeRenderedTiles(flow);
  NewsFlow_layoutAdd(flow, flow->articleHead, ArticleCount(flow), false);
}

int32_t NewsFlow_selectedIndex(NewsFlow* flow, uint32_t* count) {
  *count = flow->layout ? flow->layout->count(flow->layout->self) : 0;
  NewsFlowItem* item = flow->selectedArticleId ? NewsFlow_findItem(flow, flow->selectedArticleId) : nullptr;
  return item ? NewsFlow_layoutIndexOf(flow, item) : -1;
}

NewsFlowItem* NewsFlow_layoutArticleAtIndex(NewsFlow* flow, uint32_t index) {
  return flow->layout ? flow->layout->articleAtIndex(flow->layout->self, index) : nullptr;
}

NewsFlowItem* NewsFlow_layoutArticleAtPoint(NewsFlow* flow, uint32_t x, uint32_t y) {
  return flow->layout ? flow->layout->articleAtPoint(flow->layout->self, x, y) : nullptr;
}

int32_t NewsFlow_layoutIndexOf(NewsFlow* flow, NewsFlowItem* item) {
  return flow->layout ? flow->layout->indexOf(flow->layout->self, item) : -1;
}

// Takes the article out of everything that points to it and frees it last. The layouts come first,
// while the article and its entries are still whole. Callers must not use the item afterwards.
void NewsFlow_dropArticle(NewsFlow* flow, NewsFlowItem* item) {
  for (NewsFlowLayout* layout : {flow->portraitLayout, flow->landscapeLayout})
    if (layout) layout->remove(layout->self, item);
  RemoveFromArray(&flow->visibleArticles, item);
  RemoveFromArray(&flow->aroundSelected, item);
  // The head moves only if it is this very item. An article that was never linked also has no
  // previous one, and must not reset the list.
  if (item->previous) item->previous->next = item->next;
  else if (flow->articleHead == item) flow->articleHead = item->next;
  if (item->next) item->next->previous = item->previous;
  else if (flow->articleTail == item) flow->articleTail = item->previous;
  item->previous = item->next = nullptr;
  NewsFlow_freeArticle(flow, item);
}

void NewsFlow_freeRenderedTiles(NewsFlow* flow) {
  NewsFlowRetentionList* list = &flow->renderedTileList;
  // The list shrinks by one in each round, so the head is read again every time. Tiles are found
  // only through this list, which is why RenderDone appends each new one.
  while (list->head) {
    NewsFlowItem* item = list->head->item;
    DropTile(flow, item);
    NewsFlowRetentionList_remove(flow, list, item);
  }
}

// --- Visible arrays and eviction ---

bool NewsFlow_collectVisible(NewsFlow* flow) {
  NewsFlowLayout* layout = flow->layout;
  NewsFlowItemArray* around = &flow->aroundSelected;
  // The selected article comes first, then its neighbours, one before and one after in turn. For
  // index 10 and a capacity of 8 the order is 10, 9, 11, 8, 12, 7, 13, 14: after three previous
  // articles only later ones follow.
  if (!around->valid && flow->selectedArticleId) {
    around->count = 0;
    NewsFlowItem* selected = NewsFlow_findItem(flow, flow->selectedArticleId);
    // The selected article no longer exists, so the selection is forgotten rather than searched
    // for at each call.
    if (!selected) {
      std::free(flow->selectedArticleId);
      flow->selectedArticleId = nullptr;
    } else {
      NewsFlowArticleList_add(flow, around, selected);
      NewsFlowItem* before = selected;
      NewsFlowItem* after = selected;
      uint32_t previousCount = 0;
      while (layout && around->count < around->capacity && (before || after)) {
        if (before) {
          before = previousCount < kMaxPreviousAroundSelected ? layout->previous(layout->self, before) : nullptr;
          if (before) {
            previousCount++;
            if (NewsFlowArticleList_add(flow, around, before)) break;
          }
        }
        if (after && (after = layout->next(layout->self, after)) && NewsFlowArticleList_add(flow, around, after))
          break;
      }
      around->valid = true;
    }
  }
  NewsFlowItemArray* visible = &flow->visibleArticles;
  if (!visible->valid) {
    visible->count = 0;
    // Without a known visible width there is no centre to collect around, and the order of the
    // article list is used instead.
    bool listOrder = !flow->visibleWidth || !layout;
    if (!listOrder) {
      // The layout collects around the middle of the visible part, since the order of the array
      // later decides what is drawn first and evicted last.
      uint32_t centre = flow->visibleTop + flow->visibleHeight / 2;
      bool full = layout->collect(layout->self, visible, centre, 0, layout->height(layout->self), false);
      if (!full) visible->valid = visible->count > 0;
      listOrder = !full && !visible->count;
    }
    if (listOrder) {
      // Takes only articles that have a place in the layout. Without a layout none qualifies, and
      // the array is valid but empty.
      for (NewsFlowItem* item = flow->articleHead; item && visible->count < visible->capacity; item = item->next)
        if (layout && layout->getRect(layout->self, item, nullptr, nullptr, nullptr, nullptr) &&
            !NewsFlowArticleList_contains(flow, visible, item))
          NewsFlowArticleList_add(flow, visible, item);
      visible->valid = true;
    }
  }
  return around->count || visible->count;
}

namespace {

NewsFlowRetentionNode* NodeOf(NewsFlowRetentionList* list, const NewsFlowItem* item) {
  for (NewsFlowRetentionNode* node = list->head; node; node = node->next)
    if (node->item == item) return node;
  return nullptr;
}

// The article is read from the node first, because removing the node from the list ends its use.
// The drop function releases the content, the list only its node.
void DropNode(NewsFlow* flow, NewsFlowRetentionList* list, NewsFlowRetentionNode* node,
              void (*drop)(NewsFlow*, NewsFlowItem*)) {
  NewsFlowItem* item = node->item;
  drop(flow, item);
  NewsFlowRetentionList_remove(flow, list, item);
}

}  // namespace

bool NewsFlow_evictForNew(NewsFlow* flow, NewsFlowRetentionList* list, const NewsFlowItemArray* first,
                          const NewsFlowItemArray* second, bool keepSaved, NewsFlowItem* newItem,
                          void (*drop)(NewsFlow* flow, NewsFlowItem* item)) {
  // Makes room for one more item and returns whether there is any. With room for 3, nodes A, B and
  // C, and a first array of A, new, B, the marks are A 2, B 1 and C 0. C is dropped, which is
  // enough, so A and B stay.
  if (list->count < list->maximum) return true;
  for (NewsFlowRetentionNode* node = list->head; node; node = node->next)
    node->mark = keepSaved && node->item->saved ? 3 : 0;
  // Items before the new one in the arrays matter more than it (2), those after less (1).
  bool passedNew = false;
  // The flag carries over from the first array to the second, so once the new item is found,
  // everything in the second counts as less important. A mark already set is kept.
  for (const NewsFlowItemArray* array : {first, second}) {
    if (!array) continue;
    for (uint32_t i = 0; i < array->count; i++) {
      if (array->items[i] == newItem) {
        passedNew = true;
        continue;
      }
      NewsFlowRetentionNode* node = NodeOf(list, array->items[i]);
      if (node && !node->mark) node->mark = passedNew ? 1 : 2;
    }
  }
  // Nodes in neither array go first, in list order, and only until there is room. The next node is
  // read before the drop removes this one.
  for (NewsFlowRetentionNode* node = list->head; node && list->count >= list->maximum;) {
    NewsFlowRetentionNode* next = node->next;
    if (!node->mark) DropNode(flow, list, node, drop);
    node = next;
  }
  // The second array is given up before the first, and each from its end, so the least important
  // article goes first.
  for (const NewsFlowItemArray* array : {second, first}) {
    if (!array) continue;
    for (uint32_t i = array->count; i-- > 0 && list->count >= list->maximum;) {
      NewsFlowRetentionNode* node = NodeOf(list, array->items[i]);
      if (!node) continue;
      if (node->mark >= 2) break;
      if (node->mark == 1) DropNode(flow, list, node, drop);
    }
  }
  return list->count < list->maximum;
}

// --- Rendering one tile ---

void NewsFlow_renderNextTile(NewsFlow* flow) {
  NewsFlowLayout* layout = flow->layout;
  // A set owner means a render is still under way; the flow has a single record, so a second
  // render would overwrite it.
  if (!layout || !flow->iconsReady || !TileTemplate(flow) || flow->tileRender.owner) return;
  NewsFlow_collectVisible(flow);
  NewsFlowItemArray* visible = &flow->visibleArticles;
  uint32_t window = visible->count < flow->renderWindow ? visible->count : flow->renderWindow;
  NewsFlowItem* item = nullptr;
  // Takes the first article in the window that has no tile, or whose placeholder is out of date:
  // its thumbnail has come, has failed, or is being retried without that having been drawn. Final
  // tiles are not drawn again.
  for (uint32_t i = 0; i < window && !item; i++) {
    NewsFlowItem* candidate = visible->items[i];
    if (!candidate->tileImage ||
        (!candidate->tileFinal && (candidate->thumbnailCached || candidate->thumbnailFailed ||
                                   (candidate->thumbnailRetrying && !candidate->tileRetryDrawn))))
      item = candidate;
  }
  if (!item) return;
  // Only a first tile needs room in the list, as a redraw replaces the article's own image. If all
  // other tiles matter more than this one, nothing is drawn.
  if (!item->tileImage) {
    NewsFlowItemArray none{};
    if (!NewsFlow_evictForNew(flow, &flow->renderedTileList, visible, &none, false, item, DropTile)) return;
  }
  NewsFlowTileRender* record = &flow->tileRender;
  // The record is completed before the platform gets it, since RenderDone takes everything it
  // needs from there.
  record->owner = flow;
  record->article = item;
  record->columnWidth = flow->columnWidth;
  // Set to 0 first, so that no size from the last render remains if the layout has no place for
  // the article.
  record->boxWidth = record->boxHeight = 0;
  layout->getRect(layout->self, item, nullptr, nullptr, &record->boxWidth, &record->boxHeight);
  // Nothing more is to come for this tile: the article has no image, or its thumbnail has arrived
  // or failed for good.
  record->final = !NewsFlowItem_hasImage(item) || item->thumbnailCached || item->thumbnailFailed;
  // A thumbnail tried again is drawn as its placeholder; the tile is drawn again when it
  // comes or fails for good.
  record->retryDrawn = !record->final && item->thumbnailRetrying;
  bool cachedBefore = item->thumbnailCached;
  record->program = TileProgram(flow, item, record->final || record->retryDrawn);
  // The thumbnail was lost while the template was expanded. An article that already has a
  // placeholder keeps it and the round ends; one without a tile is drawn now, but not as final, so
  // it is drawn again later.
  if (cachedBefore && !item->thumbnailCached) {
    if (item->tileImage) {
      EndRender(flow);
      NewsFlow_schedule(flow);
      return;
    }
    record->final = false;
  }
  // An article whose template cannot be turned into a program can never be drawn. It is dropped,
  // and the next one gets its turn through the schedule.
  if (!record->program) {
    EndRender(flow);
    NewsFlow_dropArticle(flow, item);
    NewsFlow_schedule(flow);
    return;
  }
  flow->platform->render(flow->platform->userdata, record->program, record->boxWidth, record->boxHeight,
                         flow->maxTileHeight, item->id, TitleOf(item), RenderDone, record);
}
