// Objective completion: removes the quest marker of each objective the engine reports finished.
#pragma once

// Once per frame on the update thread, right after the save-load check.
void drain_completions();
