// Writes every interface picture and vector symbol into a folder:
//     brelix_artwork <folder> [threads]
// Run without a folder it writes into resources/images of the source tree it was built from, and
// the standalone program's icon into resources/desktop (with a folder, the icon goes there too).
//     brelix_artwork --timing
// renders every file once on this thread and prints how long each took.

#include "ArtworkGenerator.h"

#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc > 1 && juce::String (argv[1]) == "--timing")
    {
        for (auto& asset : artwork::allAssets())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto bytes = artwork::renderFile (asset.fileName);
            std::cout << asset.fileName << " " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                      << " ms, " << bytes.getSize() << " bytes\n";
        }
        return 0;
    }

    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File (BRELIX_ARTWORK_DEFAULT_FOLDER);
    const int threads = argc > 2 ? juce::String (argv[2]).getIntValue()
                                 : (int) std::max (1u, std::thread::hardware_concurrency());

    if (! artwork::writeAllFiles (folder, threads))
    {
        std::cerr << "could not write the artwork into " << folder.getFullPathName() << "\n";
        return 1;
    }

    const juce::File iconFolder = argc > 1 ? folder : juce::File (BRELIX_ARTWORK_ICON_FOLDER);
    const auto iconFile = iconFolder.getChildFile (artwork::applicationIconFileName);
    const auto icon = artwork::renderApplicationIconFile();

    if (icon.isEmpty() || ! iconFolder.createDirectory() || ! iconFile.replaceWithData (icon.getData(), icon.getSize()))
    {
        std::cerr << "could not write the icon " << iconFile.getFullPathName() << "\n";
        return 1;
    }

    std::cout << artwork::allAssets().size() << " files written to " << folder.getFullPathName() << ", the icon to "
              << iconFile.getFullPathName() << "\n";
    return 0;
}
