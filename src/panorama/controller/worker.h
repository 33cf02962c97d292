// The controller's background thread. It takes tasks from one queue, in order, and puts their results on another.
//
// Every task but a registration that finds nothing is answered, also one that fails. A failing task then ends the
// thread; stop gives its code, and run takes up the tasks that are left.
#pragma once

#include <cstdint>

#include "foundation/threads/blocking_queue.h"
#include "foundation/threads/thread.h"
#include "panorama/engine/worker_task.h"

namespace tvk {

enum WorkerState : int32_t { kWorkerConstructed, kWorkerInitialised, kWorkerRunning, kWorkerStopping, kWorkerStopped };

}  // namespace tvk

struct tvk_Panorama4MT {
  int32_t state;                         // tvk::WorkerState; atomic
  tvk_LinkedBlockingQueue* taskQueue;    // the owner's
  tvk_LinkedBlockingQueue* resultQueue;  // the owner's
  tvk_Thread thread;
  int32_t pollMillis;
  int32_t threadEnded;              // atomic
  tvk_Panorama4MTTask* heldResult;  // one that found the result queue full at a stop; the next run delivers it
  tvk_Environment* env;
};

extern "C" {

tvk_Result tvk_construct_Panorama4MT(tvk_Panorama4MT* worker, tvk_Environment* env);
tvk_Result tvk_destruct_Panorama4MT(tvk_Panorama4MT* worker);
tvk_Result tvk_Panorama4MT_init(tvk_Panorama4MT* worker, tvk_LinkedBlockingQueue* taskQueue,
                                tvk_LinkedBlockingQueue* resultQueue);
tvk_Result tvk_Panorama4MT_run(tvk_Panorama4MT* worker);
// Waits until the queued tasks are done, or until the result queue is too full to go on.
tvk_Result tvk_Panorama4MT_stop(tvk_Panorama4MT* worker);
}

namespace tvk {

// Whether a task posted now will be taken up.
bool isServing(tvk_Panorama4MT& worker);

}  // namespace tvk
