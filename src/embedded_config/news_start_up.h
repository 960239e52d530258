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

// load_from(texts), then news::Service::create with its news part. Every error is fatal; the
// launcher shows it as "News configuration refused: {}".
[[nodiscard]] Result<news::Service> start_news_service(
    const Texts& texts, const news::Service::ClientFactory& make_client,
    const Clock& clock = Clock::real());

// The same with the compiled-in texts and the flavour's news HTTPS client (15 s to connect, 15 s
// for each wait).
[[nodiscard]] Result<news::Service> start_news_service();

}  // namespace tarnwhistle::embedded_config
