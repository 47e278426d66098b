// The map from Qt's translation contexts (class names and form object names)
// to the contexts under which the servers' translation tables file the texts.
//
// registerContextMap() hands every pair to QtUtils::mapContext; start-up calls
// it once before any window exists. GUI thread only; nothing throws.
#pragma once

namespace KvoTovani {

struct ContextPair {
    const char* qtContext;
    const char* engineContext;
};

// The pairs, ended by a pair of nulls.
extern const ContextPair contextMap[];

void registerContextMap();

}  // namespace KvoTovani
