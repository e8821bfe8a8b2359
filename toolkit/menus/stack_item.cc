/*
 * Finds the stack item behind a view by dynamic cast; a null view gives null.
 */
#include "toolkit/menus/stack_item.h"

namespace zarvo {

StackItem* StackItemAnswering(sdk::View* view, StackItemMember member) {
  auto* item = dynamic_cast<StackItem*>(view);
  return item && item->respondsTo(member) ? item : nullptr;
}

}  // namespace zarvo
