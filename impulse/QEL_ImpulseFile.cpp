#include "impulse/QEL_ImpulseFile.h"
#include "impulse/AsciiMatching.h"

namespace
{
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
    if (first == nullptr || second == nullptr)
        return 0;

    return first->getStringAttribute ("preset_name").compareNatural (second->getStringAttribute ("preset_name"));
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
    header->setAttribute ("version", "2.1");
    container->setAttribute ("version", "2.1");
}

QEL_ImpulseFile::~QEL_ImpulseFile()
{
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

    if (header != nullptr)
        if (auto* presets = findChildIgnoringAsciiCase (*header, "presets"))
            for (auto* child : presets->getChildIterator())
                if (isPresetNamed (*child, name))
                    return child->getStringAttribute ("preset_data");

    return {};
}

void QEL_ImpulseFile::addPreset (const String& name, const String& data)
{
    const ScopedLock sl (lock);

    if (header == nullptr)
        return;

    auto preset = std::make_unique<XmlElement> ("Preset");
    preset->setAttribute ("preset_name", name);
    preset->setAttribute ("preset_data", data);

    auto* presets = getOrCreateChild (header, "presets");

    for (auto* child : presets->getChildIterator())
    {
        if (isPresetNamed (*child, name))
        {
            presets->removeChildElement (child, true);
            break;
        }
    }

    presets->addChildElement (preset.release());

    PresetNameComparator comparator;
    presets->sortChildElements (comparator, false);
}
