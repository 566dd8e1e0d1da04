/*
 * Keeps the presets as child elements of the header's "presets" element, and answers queries by
 * walking them in document order under the lock. Names are matched with ASCII case ignored,
 * whereas sorting follows the natural order. A single addition goes through the batch path, which
 * takes all children out of the list, replaces or appends presets, sorts, and puts the children
 * back.
 */
#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"
#include "impulse/NaturalOrder.h"

#include <algorithm>
#include <map>

namespace
{
    // Checks the tag as well, so another kind of element that carries the same preset_name is no
    // match.
    bool isPresetNamed (const XmlElement& element, const String& name)
    {
        return hasNameIgnoringAsciiCase (element, "Preset")
                && equalsIgnoringAsciiCase (element.getStringAttribute ("preset_name"), name);
    }
}

XmlElement* getOrCreateChild (XmlElement* parent, const String& tagName)
{
    jassert (parent != nullptr);

    if (auto* child = findChildIgnoringAsciiCase (*parent, tagName))
        return child;

    return parent->createNewChildElement (tagName);
}

int PresetNameComparator::compareElements (const XmlElement* first, const XmlElement* second) const
{
    // A missing element counts as equal to anything, so it is never dereferenced.
    if (first == nullptr || second == nullptr)
        return 0;

    return compareNames (first->getStringAttribute ("preset_name"), second->getStringAttribute ("preset_name"));
}

int PresetNameComparator::compareNames (const String& first, const String& second)
{
    return compareNaturally (first, second);
}

//==============================================================================
QEL_ImpulseFile::QEL_ImpulseFile()
    : channelData(),
      channelLength(),
      header (new XmlElement ("QelImpulseFile")),
      container (new XmlElement ("QelImpulseFile")),
      sampleSource (0),
      samples (nullptr)
{
    // A version above 2.0 in the header is what makes the reader expect BLOCK records.
    header->setAttribute ("version", "2.1");
    container->setAttribute ("version", "2.1");
}

QEL_ImpulseFile::~QEL_ImpulseFile()
{
    // Reading a file deletes and replaces header and samples, so pointers into them must not be
    // kept across a read.
    delete header;
    delete container;
    delete samples;
}

//==============================================================================
StringArray QEL_ImpulseFile::getPresetNames()
{
    StringArray names;
    const ScopedLock sl (lock);

    if (header != nullptr)
        if (auto* presets = findChildIgnoringAsciiCase (*header, "presets"))
            for (auto* child : presets->getChildIterator())
                if (hasNameIgnoringAsciiCase (*child, "Preset"))
                    names.add (child->getStringAttribute ("preset_name"));

    return names;
}

String QEL_ImpulseFile::getPresetData (const String& name)
{
    const ScopedLock sl (lock);

    // With duplicate names the first in document order wins, the same one an addition would
    // replace. A preset without data gives the same empty text as an unknown name.
    if (header != nullptr)
        if (auto* presets = findChildIgnoringAsciiCase (*header, "presets"))
            for (auto* child : presets->getChildIterator())
                if (isPresetNamed (*child, name))
                    return child->getStringAttribute ("preset_data");

    return {};
}

std::vector<QEL_ImpulseFile::Preset> QEL_ImpulseFile::getPresets()
{
    std::vector<Preset> presets;
    const ScopedLock sl (lock);

    if (header != nullptr)
        if (auto* list = findChildIgnoringAsciiCase (*header, "presets"))
            for (auto* child : list->getChildIterator())
                if (hasNameIgnoringAsciiCase (*child, "Preset"))
                    presets.push_back ({ child->getStringAttribute ("preset_name"), child->getStringAttribute ("preset_data") });

    return presets;
}

void QEL_ImpulseFile::addPreset (const String& name, const String& data)
{
    addPresets ({ { name, data } });
}

void QEL_ImpulseFile::addPresets (const std::vector<Preset>& presetsToAdd)
{
    const ScopedLock sl (lock);

    // Nothing to add leaves the header untouched: no list is created and none is sorted.
    if (header == nullptr || presetsToAdd.empty())
        return;

    auto* presets = getOrCreateChild (header, "presets");

    // The children leave the list, each from its head, which costs nothing,
    // and come back sorted.
    struct Child
    {
        String sortName;
        std::unique_ptr<XmlElement> element;
    };

    std::vector<Child> children;

    while (auto* child = presets->getFirstChildElement())
    {
        // Passing false detaches the child without deleting it; the unique_ptr on the next line
        // takes over ownership.
        presets->removeChildElement (child, false);
        children.push_back ({ child->getStringAttribute ("preset_name"), std::unique_ptr<XmlElement> (child) });
    }

    // Per name (ASCII case ignored), the Presets of that name in the order
    // the list holds them; an addition replaces the first.
    struct SameName
    {
        std::vector<size_t> children;
        // Position in the vector above of the next Preset to replace; those before it have been
        // replaced already.
        size_t first = 0;
    };

    // Ordered: the framework's string hash is easily made the same for many
    // names, which would make a hashed map cost the square of them.
    std::map<String, SameName> byName;

    for (size_t i = 0; i < children.size(); ++i)
        if (hasNameIgnoringAsciiCase (*children[i].element, "Preset"))
            byName[foldAsciiCase (children[i].sortName)].children.push_back (i);

    for (auto& preset : presetsToAdd)
    {
        auto& sameName = byName[foldAsciiCase (preset.name)];

        // With A, B, a in the list, adding "a" twice first clears index 0 and appends index 3,
        // then clears index 2 and appends index 4. A third addition would clear index 3, the first
        // one added. Cleared entries stay in place, because byName refers to children by index.
        if (sameName.first < sameName.children.size())
            children[sameName.children[sameName.first++]].element.reset();

        auto element = std::make_unique<XmlElement> ("Preset");
        element->setAttribute ("preset_name", preset.name);
        element->setAttribute ("preset_data", preset.data);
        sameName.children.push_back (children.size());
        children.push_back ({ preset.name, std::move (element) });
    }

    // Emptied entries can go only now that no index is needed any more, and must go before their
    // elements are handed back.
    children.erase (std::remove_if (children.begin(), children.end(), [] (auto& c) { return c.element == nullptr; }),
                    children.end());

    // A merge sort: it stays within the list whatever the comparison of
    // unusual names gives.
    std::stable_sort (children.begin(), children.end(),
                      [] (const Child& a, const Child& b) { return PresetNameComparator::compareNames (a.sortName, b.sortName) < 0; });

    // Prepending from the last to the first restores the sorted order, and release() gives each
    // element back to the list.
    for (auto c = children.rbegin(); c != children.rend(); ++c)
        presets->prependChildElement (c->element.release());
}
