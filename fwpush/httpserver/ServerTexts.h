#pragma once
// The file server's own log lines, by their string id in the program's
// language files. Each has a built-in form, the program's own Chinese text,
// which a program that has its translations installs over before it starts
// the server. Fields are filled as ready texts (slogger::FillFields), so a
// text from a language file can never read an argument that is not there.

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace httpserver {

enum ServerTextId {
    kRootUnusableText = 190,  // root folder, error
    kConnectionsLoweredText,  // setting, most the descriptors allow, used
    kListenerUnwatchedText,   // error
    kOpenAtStopText,          // connections still open
    kWorkerStoppedText,       // worker index, error
    kAcceptFailedText,        // error
    kDescriptorsOutText,      // pauses, error
    kReceiveNotArmedText,     // address, port, error
};

// The texts by id (those missing keep their built-in form). Before Start;
// any thread.
void SetServerTexts(std::map<int, std::string> texts);
// The ids of the texts above, for the program that installs them.
std::vector<int> ServerTextIds();
// Writes the text of `id` with its fields filled at `level`. Any thread.
void WriteServerText(int level, int id, std::initializer_list<std::string> fields);

}  // namespace httpserver
