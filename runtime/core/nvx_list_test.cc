/*
 * Exercises three containers from the caller's side: a doubly linked list whose nodes can move
 * between lists, a singly linked list, and a listener list that may change while it is
 * dispatching. Release callbacks log ids in global vectors, cleared at the start of each list
 * test, so that the order of release can be compared. The dispatch tests script listeners with
 * lambdas: OnEvent logs the listener's name in the Harness and then runs its lambda, so the logged
 * names show who was called.
 */
#include "runtime/core/nvx_list.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

// The node must stay the first member: the tests cast a node pointer straight to a Record.
struct Record {
  NvxListNode node;
  int id;
};
std::vector<int> g_released;
void ReleaseRecord(NvxListNode* node) {
  // The id is read before the block is freed, because it lies inside that block.
  g_released.push_back(reinterpret_cast<Record*>(node)->id);
  NvxMemory_free(node);
}

Record* MakeRecord(int id) {
  NvxListNode* node = nullptr;
  EXPECT_EQ(NvxListNode_create(&node, sizeof(Record), ReleaseRecord), NVX_OK);
  reinterpret_cast<Record*>(node)->id = id;
  return reinterpret_cast<Record*>(node);
}

// Walks the list from both ends and expects the same ids, so a wrong prev link or tail fails here
// even when the next links are right.
std::vector<int> Ids(const NvxList* list) {
  std::vector<int> ids;
  for (NvxListNode* n = list->head; n; n = n->next) ids.push_back(reinterpret_cast<Record*>(n)->id);
  std::vector<int> backwards;
  for (NvxListNode* n = list->tail; n; n = n->prev)
    backwards.insert(backwards.begin(), reinterpret_cast<Record*>(n)->id);
  EXPECT_EQ(ids, backwards);
  return ids;
}

TEST(NvxListTest, NodesMoveBetweenListsAndRelease) {
  g_released.clear();
  NvxListNode* node = nullptr;
  // Four bytes cannot hold even the node itself, so creation fails.
  EXPECT_EQ(NvxListNode_create(&node, 4, ReleaseRecord), NVX_FAILED);
  EXPECT_EQ(NvxListNode_create(&node, sizeof(Record), nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(node, nullptr);

  NvxList* a = nullptr;
  ASSERT_EQ(NvxList_create(&a), NVX_OK);
  NvxList b;
  NvxList_init(&b);
  Record* r1 = MakeRecord(1);
  Record* r2 = MakeRecord(2);
  Record* r3 = MakeRecord(3);
  for (Record* r : {r1, r2, r3}) NvxListNode_append(&r->node, a);
  EXPECT_EQ(Ids(a), (std::vector<int>{1, 2, 3}));
  // Appending a node that is still in another list moves it, so the caller need not unlink it
  // first.
  NvxListNode_append(&r2->node, &b);  // leaves a without release
  EXPECT_EQ(Ids(a), (std::vector<int>{1, 3}));
  EXPECT_EQ(Ids(&b), (std::vector<int>{2}));
  EXPECT_TRUE(g_released.empty());
  // With 0 as the second argument the node leaves the list without its release callback;
  // destroying the unlinked node below does not call it either.
  NvxListNode_unlink(&r1->node, 0);
  EXPECT_EQ(r1->node.list, nullptr);
  NvxListNode_destroy(&r1->node);
  EXPECT_TRUE(g_released.empty());
  // Only record 3 is still in this list, so destroying it logs 3 alone; record 2 is logged when b
  // goes.
  NvxList_destroy(a);
  EXPECT_EQ(g_released, (std::vector<int>{3}));
  NvxList_destroy(&b);
  EXPECT_EQ(g_released, (std::vector<int>{3, 2}));
}

struct SNode {
  NvxSListNode link;
  int id;
};
std::vector<int> g_sreleased;
// Only logs the id: these nodes are locals of the test, so there is nothing to free.
void ReleaseSNode(NvxSListNode* n) { g_sreleased.push_back(reinterpret_cast<SNode*>(n)->id); }

TEST(NvxListTest, SListRemovalFixesTheTail) {
  g_sreleased.clear();
  NvxSList list;
  NvxSList_init(&list, ReleaseSNode);
  SNode n1{{}, 1}, n2{{}, 2}, n3{{}, 3}, stranger{{}, 9};
  NvxSList_append(&list, &n2.link);
  NvxSList_append(&list, &n3.link);
  NvxSList_prepend(&list, &n1.link);
  // The last argument asks for a release, yet a node outside the list is not released: 9 does not
  // appear in the final log.
  EXPECT_EQ(NvxSList_remove(&list, &stranger.link, 1), NVX_FAILED);
  // Removes the last node, so the tail has to step back to n2. The 0 suppresses the release;
  // otherwise 3 would be logged here as well as by the clear.
  ASSERT_EQ(NvxSList_remove(&list, &n3.link, 0), NVX_OK);
  EXPECT_EQ(list.tail, &n2.link);
  NvxSList_append(&list, &n3.link);  // appends after the fixed tail
  EXPECT_EQ(n2.link.next, &n3.link);
  NvxSList_clear(&list);
  EXPECT_EQ(g_sreleased, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
}

// Listener dispatch: each listener is a scripted action run when it is called.
struct Harness;
struct Listener {
  Harness* h;
  std::string name;
  std::function<void(Listener*)> action;
};
// Keeps every listener alive until the test ends, so a listener can be removed from the list while
// its own action is still running.
struct Harness {
  NvxListenerList* list = nullptr;
  std::vector<std::string> calls;
  std::vector<Listener*> owned;
  int nestedResult = -1;
  Listener* Make(const std::string& name, std::function<void(Listener*)> action = nullptr) {
    owned.push_back(new Listener{this, name, action});
    return owned.back();
  }
  ~Harness() {
    for (Listener* l : owned) delete l;
    NvxListenerList_destroy(list);
  }
};
void OnEvent(void* userData, int32_t, void*) {
  auto* l = static_cast<Listener*>(userData);
  // Logged before the action runs, so a listener that removes itself still shows up in that
  // dispatch.
  l->h->calls.push_back(l->name);
  if (l->action) l->action(l);
}

class ListenerListTest : public ::testing::Test {
 protected:
  // Several tests register three listeners, more than the 2 given here.
  void SetUp() override { ASSERT_EQ(NvxListenerList_create(&h.list, 2), NVX_OK); }
  void Add(Listener* l) { ASSERT_EQ(NvxListenerList_add(h.list, OnEvent, l), NVX_OK); }
  std::vector<std::string> Dispatch() {
    h.calls.clear();
    EXPECT_EQ(NvxListenerList_dispatch(h.list, 7, nullptr), NVX_OK);
    return h.calls;
  }
  Harness h;
};

// If removal closed the gap at once and the loop simply stepped on, c would slide into b's place
// and be missed.
TEST_F(ListenerListTest, SelfRemovalDoesNotSkipTheNext) {
  Add(h.Make("a"));
  Add(h.Make("b", [](Listener* l) { NvxListenerList_remove(l->h->list, OnEvent, l); }));
  Add(h.Make("c"));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "c"}));
}

// Removing a, which has already run, would shift b and c down by one; c must still get its turn.
TEST_F(ListenerListTest, RemovingAnEarlierListenerDoesNotSkip) {
  Listener* a = h.Make("a");
  Add(a);
  Add(h.Make("b", [a](Listener* l) { NvxListenerList_remove(l->h->list, OnEvent, a); }));
  Add(h.Make("c"));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(ListenerListTest, RemovingALaterListenerSkipsIt) {
  // Made first so that a's lambda can capture it, but registered last so that its turn is still to
  // come when it is removed.
  Listener* c = h.Make("c");
  Add(h.Make("a", [c](Listener* l) { NvxListenerList_remove(l->h->list, OnEvent, c); }));
  Add(h.Make("b"));
  Add(c);
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ListenerListTest, AddedListenersWaitForTheNextDispatch) {
  Listener* late = h.Make("late");
  Listener* added = h.Make("added", [late](Listener* l) {
    // Added and removed again during the same dispatch.
    NvxListenerList_add(l->h->list, OnEvent, late);
    // The removal must also cancel an addition that is still waiting, or "late" would be heard in
    // the third dispatch.
    NvxListenerList_remove(l->h->list, OnEvent, late);
  });
  // Limits the registration to the first dispatch; without it "added" would be registered again
  // each time.
  bool once = false;
  Add(h.Make("a", [added, &once](Listener* l) {
    if (!once) NvxListenerList_add(l->h->list, OnEvent, added);
    once = true;
  }));
  Add(h.Make("b"));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b", "added"}));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b", "added"}));
}

TEST_F(ListenerListTest, NestedDispatchIsRefused) {
  // The inner dispatch is refused while the outer one carries on to b.
  Add(h.Make("a", [](Listener* l) { l->h->nestedResult = NvxListenerList_dispatch(l->h->list, 8, nullptr); }));
  Add(h.Make("b"));
  EXPECT_EQ(Dispatch(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(h.nestedResult, NVX_FAILED);
  // OnEvent is registered, but not with null user data; removal matches the callback and user data
  // as a pair.
  EXPECT_EQ(NvxListenerList_remove(h.list, OnEvent, nullptr), NVX_FAILED);
}

}  // namespace
