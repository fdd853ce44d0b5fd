#pragma once

#include <string>

// Where the pictures are shown.
enum class Show { kX11, kHeadless, kNowhere };

// qlplay's command line.
struct Options {
    int speed = 0;   // steps up (down when negative) from normal speed
    int steps = 0;   // the first pictures shown one by one
    int start = -1;  // seconds into the file, -1 for its start
    bool paused = false;
    bool stream = false;
    bool sound = true;
    bool quiet = false;
    int winW = 0, winH = 0;         // the headless window's size
    const char* display = nullptr;  // DISPLAY
    Show show = Show::kNowhere;
    const char* file = nullptr;
    const char* wav = nullptr;
    const char* aviPath = nullptr;
    const char* gpPath = nullptr;
    const char* snapshot = nullptr;
    int snapshotAt = 0;
    std::string key;  // of encrypted SVAC video
};

// What ParseOptions returns when qlplay goes on to play.
constexpr int kPlayOn = -1;

// Reads argv into o: kPlayOn, or the status qlplay exits with once it
// printed its usage or version or said what is wrong with an argument.
int ParseOptions(int argc, char** argv, Options& o);
