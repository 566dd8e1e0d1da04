#pragma once

#include "platform/JuceHeader.h"

/** The first component of type ComponentType below `parent` (depth first, in
    child order) whose component name is `name`, or null. The panel's controls
    carry fixed component names, so tools and tests reach them as a person
    would find them on screen, without friend access. */
template <typename ComponentType>
ComponentType* findChildComponent (Component& parent, const String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<ComponentType*> (child); match != nullptr && child->getName() == name)
            return match;

        if (auto* deeper = findChildComponent<ComponentType> (*child, name))
            return deeper;
    }

    return nullptr;
}
