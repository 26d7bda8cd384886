// The handle table: every handle the backend gives out, with counts by kind.
#include "platform/emulated/internal.h"

namespace emulated {

namespace {
// Keeps one table from handle to kind and object, with opened and closed counts by kind, all under
// handleMutex. Machine's members and the detail functions both go through add and take, so the
// table, the counts and the release log change together under one lock. The kind's enumerator
// value indexes the count arrays, so kHandleKindCount has to cover every HandleKind.
std::size_t slot(HandleKind kind) { return static_cast<std::size_t>(kind); }

platform::Handle add(Machine::Impl& impl, HandleKind kind, std::shared_ptr<detail::Object> object) {
  std::lock_guard lock(impl.handleMutex);
  const platform::Handle handle = impl.nextHandle;
  // Machine::reset() leaves nextHandle alone, so a handle kept from before a reset does not match
  // a new one. The first two handles are 0x1000 and 0x1004.
  impl.nextHandle += 4;  // like Windows: multiples of 4; never reused here
  impl.handles[handle] = detail::HandleEntry{kind, std::move(object)};
  ++impl.openedCount[slot(kind)];
  return handle;
}

bool take(Machine::Impl& impl, platform::Handle handle, HandleKind kind,
          std::shared_ptr<detail::Object>* object) {
  std::lock_guard lock(impl.handleMutex);
  auto it = impl.handles.find(handle);
  // A handle of another kind counts as not found: its entry stays open, and nothing is counted or
  // logged.
  if (it == impl.handles.end() || it->second.kind != kind) return false;
  *object = std::move(it->second.object);
  impl.handles.erase(it);
  ++impl.closedCount[slot(kind)];
  // handleMutex is the lock that appendRecord expects its caller to hold for this log.
  detail::appendRecord(impl.releases, HandleRelease{kind, handle});
  return true;
}
}  // namespace

const char* handleKindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::registryKey:
      return "registryKey";
    case HandleKind::module:
      return "module";
    case HandleKind::deviceSet:
      return "deviceSet";
    case HandleKind::device:
      return "device";
    case HandleKind::thread:
      return "thread";
    case HandleKind::event:
      return "event";
  }
  return "?";
}

std::uint64_t Machine::opened(HandleKind kind) const {
  std::lock_guard lock(impl_->handleMutex);
  return impl_->openedCount[slot(kind)];
}

std::uint64_t Machine::closed(HandleKind kind) const {
  std::lock_guard lock(impl_->handleMutex);
  return impl_->closedCount[slot(kind)];
}

std::uint64_t Machine::openHandles() const {
  std::lock_guard lock(impl_->handleMutex);
  std::uint64_t open = 0;
  // The subtraction cannot wrap below zero: take counts a close only for an entry that add
  // counted, and reset clears both arrays together.
  for (std::size_t i = 0; i < kHandleKindCount; ++i)
    open += impl_->openedCount[i] - impl_->closedCount[i];
  return open;
}

std::uint64_t Machine::openHandles(HandleKind kind) const {
  std::lock_guard lock(impl_->handleMutex);
  return impl_->openedCount[slot(kind)] - impl_->closedCount[slot(kind)];
}

std::vector<HandleRelease> Machine::releases() const {
  std::lock_guard lock(impl_->handleMutex);
  return impl_->releases;
}

void Machine::forgetReleases() {
  std::lock_guard lock(impl_->handleMutex);
  // clear() would keep the vector's capacity; the swapped temporary takes the buffer with it.
  std::vector<HandleRelease>().swap(impl_->releases);
}

platform::Handle Machine::newHandle(HandleKind kind) { return add(*impl_, kind, nullptr); }

bool Machine::releaseHandle(platform::Handle handle, HandleKind kind) {
  // Declared out here so that a last reference is dropped after take has unlocked handleMutex.
  std::shared_ptr<detail::Object> object;
  return take(*impl_, handle, kind, &object);
}

std::optional<HandleKind> Machine::kindOf(platform::Handle handle) const {
  std::lock_guard lock(impl_->handleMutex);
  auto it = impl_->handles.find(handle);
  if (it == impl_->handles.end()) return std::nullopt;
  return it->second.kind;
}

}  // namespace emulated

namespace emulated::detail {

platform::Handle addHandle(HandleKind kind, std::shared_ptr<Object> object) {
  return add(machine().impl(), kind, std::move(object));
}

// The returned reference keeps the object alive even if another thread takes the handle meanwhile.
// Null can also mean an open handle made by newHandle, which has no object; lookupHandle tells the
// two apart.
std::shared_ptr<Object> findHandle(platform::Handle handle, HandleKind kind) {
  Machine::Impl& impl = machine().impl();
  std::lock_guard lock(impl.handleMutex);
  auto it = impl.handles.find(handle);
  if (it == impl.handles.end() || it->second.kind != kind) return nullptr;
  return it->second.object;
}

bool lookupHandle(platform::Handle handle, HandleEntry* entry) {
  Machine::Impl& impl = machine().impl();
  std::lock_guard lock(impl.handleMutex);
  auto it = impl.handles.find(handle);
  if (it == impl.handles.end()) return false;
  *entry = it->second;
  return true;
}

bool takeHandle(platform::Handle handle, HandleKind kind, std::shared_ptr<Object>* object) {
  return take(machine().impl(), handle, kind, object);
}

}  // namespace emulated::detail
