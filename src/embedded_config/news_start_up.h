// The news state at start-up: the news service built from the compiled-in configuration, its
// first snapshot taken from the cache an earlier refresh left. Only a configuration that cannot
// be prepared (the configuration texts, the news folder, the HTTPS client) stops the launcher; a
// missing, damaged, foreign or non-canonical cache only decides which snapshot the page sees
// first.
#pragma once

#include "common/clock.h"
#include "common/result.h"
#include "embedded_config/texts.h"
#include "news/service.h"

namespace tarnwhistle::embedded_config {

// load_from(texts), then news::Service::create with its news part, whose cache load
// `start_load` runs. Every error is fatal; the launcher shows it as "News configuration refused:
// {}".
[[nodiscard]] Result<news::Service> start_news_service(
    const Texts& texts, const news::Service::ClientFactory& make_client,
    const Clock& clock = Clock::real(),
    const news::Service::LoadStarter& start_load = news::Service::load_on_own_thread);

// The same with the compiled-in texts and the flavour's news HTTPS client (15 s to connect, 15 s
// for each wait).
[[nodiscard]] Result<news::Service> start_news_service(
    const news::Service::LoadStarter& start_load = news::Service::load_on_own_thread);

}  // namespace tarnwhistle::embedded_config
