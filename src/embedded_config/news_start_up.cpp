#include "embedded_config/news_start_up.h"

#include "embedded_config/config.h"

namespace tarnwhistle::embedded_config {

Result<news::Service> start_news_service(const Texts& texts,
                                         const news::Service::ClientFactory& make_client,
                                         const Clock& clock,
                                         const news::Service::LoadStarter& start_load) {
  TW_ASSIGN_OR_RETURN(const EmbeddedConfig config, load_from(texts));
  return news::Service::create(config.news, make_client, clock, start_load);
}

}  // namespace tarnwhistle::embedded_config
