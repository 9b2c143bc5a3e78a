// standin_webservice: the stand-in web service as a program, for tests that
// drive other processes (the watchdog, the updater, the main program).
//
//   standin_webservice --script script.json [--log requests.jsonl]
//
// script.json: {"default": REPLY, "paths": {"/clogin/": REPLY, ...}} where
// REPLY is {"status": 200, "body": "text"} or {"json": {...}}, with optional
// "delay_ms" and "mode" ("answer", "never", "drop", "raw", "stall"), or
// {"body_file": path, "content_type": ...} to serve a package. An optional
// "state" object (standin_state.h) makes the service keep the follows, the
// white list and the shared printers of an account for the run; its paths
// are then answered from it, not from "paths".
// Prints "PORT <n>" on its first line; each request is appended to the log as
// one JSON object per line. Ends on SIGTERM, SIGINT or end of standard input.

#include "standin_state.h"
#include "standin_web.h"

#include <json/json.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

standin::WebReply readReply(const Json::Value& v) {
    standin::WebReply r;
    if (!v.isObject()) return r;
    if (v["status"].isInt()) r.status = v["status"].asInt();
    if (v["body"].isString()) r.body = v["body"].asString();
    if (v.isMember("json")) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        r.body = Json::writeString(w, v["json"]);
    }
    if (v["delay_ms"].isInt()) r.delayMs = v["delay_ms"].asInt();
    if (v["content_type"].isString()) r.contentType = v["content_type"].asString();
    const std::string mode = v["mode"].isString() ? v["mode"].asString() : "answer";
    if (mode == "never") r.mode = standin::WebReply::Never;
    if (mode == "drop") r.mode = standin::WebReply::Drop;
    // "raw": the body is the whole response (a redirect written by hand);
    // "stall": the head announces "stall_length" bytes, the body goes out,
    // then nothing more.
    if (mode == "raw") r.mode = standin::WebReply::Raw;
    if (mode == "stall") {
        r.mode = standin::WebReply::Stall;
        if (v["stall_length"].isUInt64()) r.stallLength = static_cast<size_t>(v["stall_length"].asUInt64());
    }
    // A package: the body is the file's bytes.
    if (v["body_file"].isString()) {
        std::ifstream in(v["body_file"].asString(), std::ios::binary);
        r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scriptPath, logPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--script") scriptPath = argv[i + 1];
        else if (a == "--log") logPath = argv[i + 1];
    }
    standin::WebService web;
    if (!scriptPath.empty()) {
        std::ifstream in(scriptPath);
        Json::Value root;
        Json::CharReaderBuilder b;
        std::string errs;
        if (!Json::parseFromStream(b, in, &root, &errs) || !root.isObject()) {
            std::cerr << "bad script: " << errs << "\n";
            return 2;
        }
        if (root.isMember("default")) web.scriptDefault(readReply(root["default"]));
        const Json::Value& paths = root["paths"];
        if (paths.isObject())
            for (const auto& name : paths.getMemberNames()) web.script(name, readReply(paths[name]));
        if (root.isMember("state")) {
            auto state = std::make_shared<standin::AccountState>();
            if (!state->load(root["state"], errs)) {
                std::cerr << "bad state: " << errs << "\n";
                return 2;
            }
            web.setHandler([state](const standin::WebRecord& r) { return state->handle(r); });
        }
    }
    if (!web.start()) {
        std::cerr << "cannot listen\n";
        return 1;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::cout << "PORT " << web.port() << std::endl;

    std::ofstream log;
    if (!logPath.empty()) log.open(logPath, std::ios::app);
    size_t written = 0;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    while (!g_stop) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c;
            if (::read(0, &c, 1) <= 0) break;
        }
        auto recs = web.records();
        for (; written < recs.size(); ++written) {
            const auto& r = recs[written];
            Json::Value o;
            o["method"] = r.method;
            o["target"] = r.target;
            o["path"] = r.path;
            o["query"] = r.query;
            for (const auto& h : r.headers) {
                Json::Value pair(Json::arrayValue);
                pair.append(h.first);
                pair.append(h.second);
                o["headers"].append(pair);
            }
            o["body"] = r.body;
            if (log.is_open()) log << Json::writeString(w, o) << "\n" << std::flush;
        }
    }
    web.stop();
    return 0;
}
