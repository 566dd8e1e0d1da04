#pragma once

#include "platform/JuceHeader.h"

#include <functional>

/** Describes a document's samples in its header as the reader expects them:
    an IRSamplePool of numChannels, with one AudioSampleData per channel giving
    its index, its NumSamples, the text describeChannel gives for it and, when
    originalFile is not empty, the file the samples came from. */
void describeSamples (XmlElement& header, int numChannels, int numSamples,
                      const std::function<String (int channel)>& describeChannel, const String& originalFile = {});
