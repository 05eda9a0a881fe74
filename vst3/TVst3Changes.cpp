// SPDX-License-Identifier: MIT
#include "TVst3Changes.h"

#include "Vst3Parameters.h"

void TVst3Changes::Bind(vst3::IParameterChanges* list, int32_t frames) {
  cursorCount_ = 0;
  takenCount_ = 0;
  frames_ = frames > 0 ? frames : 0;
  if (list == nullptr || list->vtbl == nullptr) {
    return;
  }
  const int32_t queues = list->vtbl->getParameterCount(list);
  for (int32_t q = 0; q < queues && cursorCount_ < kMaxCursors; ++q) {
    vst3::IParamValueQueue* queue = list->vtbl->getParameterData(list, q);
    if (queue == nullptr || queue->vtbl == nullptr) {
      continue;
    }
    const uint32_t id = queue->vtbl->getParameterId(queue);
    if (Vst3ParamIndexOf(id) < 0) {
      continue;
    }
    TCursor& cursor = cursors_[cursorCount_++];
    cursor.queue = queue;
    cursor.id = id;
    cursor.count = queue->vtbl->getPointCount(queue);
    cursor.next = 0;
    Load(cursor);
  }
}

// Reads the cursor's next point, skipping those the queue refuses.
void TVst3Changes::Load(TCursor& cursor) {
  for (; cursor.next < cursor.count; ++cursor.next) {
    int32_t offset = 0;
    double value = 0.0;
    if (cursor.queue->vtbl->getPoint(cursor.queue, cursor.next, &offset, &value) !=
        vst3::kResultOk) {
      continue;
    }
    const int32_t last = frames_ > 0 ? frames_ - 1 : 0;
    cursor.offset = offset < 0 ? 0 : offset > last ? last : offset;
    cursor.value = Vst3PlainOfNormalised(cursor.id, value);
    return;
  }
}

int32_t TVst3Changes::NextOffset() const {
  int32_t next = frames_;
  for (int32_t i = 0; i < cursorCount_; ++i) {
    const TCursor& cursor = cursors_[i];
    if (cursor.next < cursor.count && cursor.offset < next) {
      next = cursor.offset;
    }
  }
  return next;
}

void TVst3Changes::TakeUpTo(int32_t offset, bool* bypass) {
  takenCount_ = 0;
  for (int32_t i = 0; i < cursorCount_; ++i) {
    TCursor& cursor = cursors_[i];
    while (cursor.next < cursor.count && cursor.offset <= offset && takenCount_ < kMaxTaken) {
      if (cursor.id == kVst3BypassId && cursor.value == cursor.value) {
        *bypass = cursor.value != 0.0;
      }
      taken_[takenCount_++] = {0u, cursor.id, cursor.value};
      ++cursor.next;
      Load(cursor);
    }
  }
}

bool TVst3Changes::At(uint32_t index, TEffectChange* change) const {
  if (index >= takenCount_ || change == nullptr) {
    return false;
  }
  *change = taken_[index];
  return true;
}
