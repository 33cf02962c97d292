// The natives of tarvek.vistelo.NativeMemoryAllocator: direct buffers over memory of the C heap.
//
// The host may hand back any direct buffer: one freed already, a slice, or one that the JVM made itself. Only the
// buffers handed out here, and not yet freed, are given back to the heap; the others are refused. Each block carries
// its entry of the list of live blocks in a header before the buffer's bytes, so that keeping the list needs no memory
// of its own and cannot fail. The list is searched by address alone: a refused buffer's memory is never read.
#include <jni.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>

#include "bridge/mutex_guard.h"
#include "tarvek/result.h"

namespace {

struct alignas(std::max_align_t) Block {
  Block* next;
  jlong capacity;  // of the buffer that follows the header
};

pthread_mutex_t blocksLock = PTHREAD_MUTEX_INITIALIZER;
Block* liveBlocks = nullptr;  // guarded by blocksLock

void* bytesOf(Block* block) { return block + 1; }

void addLive(Block* block) {
  const tvk::bridge::MutexGuard guard(blocksLock);
  block->next = liveBlocks;
  liveBlocks = block;
}

// Takes the live block whose buffer starts at `bytes` with that capacity off the list; null when there is none.
Block* takeLive(const void* bytes, jlong capacity) {
  const tvk::bridge::MutexGuard guard(blocksLock);
  for (Block** entry = &liveBlocks; *entry; entry = &(*entry)->next) {
    Block* block = *entry;
    if (bytesOf(block) != bytes || block->capacity != capacity) continue;
    *entry = block->next;
    return block;
  }
  return nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_tarvek_vistelo_NativeMemoryAllocator_allocateBuffer(JNIEnv* env, jclass, jint size) {
  if (size <= 0) return nullptr;
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + static_cast<size_t>(size)));
  if (!block) return nullptr;
  block->capacity = size;
  const jobject buffer = env->NewDirectByteBuffer(bytesOf(block), size);
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (buffer) {
    addLive(block);
  } else {
    std::free(block);
  }
  return buffer;
}

JNIEXPORT jint JNICALL Java_tarvek_vistelo_NativeMemoryAllocator_freeBuffer(JNIEnv* env, jclass, jobject buffer) {
  if (!buffer) return TVK_BAD_ARGUMENT;
  const void* bytes = env->GetDirectBufferAddress(buffer);
  if (!bytes) return TVK_BAD_ARGUMENT;
  Block* block = takeLive(bytes, env->GetDirectBufferCapacity(buffer));
  if (!block) return TVK_BAD_ARGUMENT;
  std::free(block);
  return TVK_OK;
}

}  // extern "C"
