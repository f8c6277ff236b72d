// Objective completion: removes the quest marker of each objective the engine reports finished.
#include "markers/completion.h"

// Not built yet: the ring of finished objectives and its drain. The objective detour
// queues nothing so far, so there is never anything to remove.
void drain_completions() {}
