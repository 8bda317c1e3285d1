/* Broker plugin for the realtime tests: the realtime server hands messages
 * to one device whether or not it subscribed, which a stock broker does not
 * do. A publication on "sim/to/<client id>/<topic>" is delivered to that
 * client alone, on <topic>. */
#include <string.h>

#include <mosquitto.h>
#include <mosquitto_broker.h>
#include <mosquitto_plugin.h>

static const char kPrefix[] = "sim/to/";
static mosquitto_plugin_id_t* plugin_id = NULL;

static int on_message(int event, void* event_data, void* userdata) {
    (void)event;
    (void)userdata;
    struct mosquitto_evt_message* msg = event_data;
    if (!msg->topic || strncmp(msg->topic, kPrefix, sizeof kPrefix - 1) != 0) return MOSQ_ERR_SUCCESS;
    const char* client = msg->topic + sizeof kPrefix - 1;
    const char* slash = strchr(client, '/');
    if (!slash || slash == client || slash[1] == '\0') return MOSQ_ERR_SUCCESS;
    char id[256];
    size_t n = (size_t)(slash - client);
    if (n >= sizeof id) return MOSQ_ERR_SUCCESS;
    memcpy(id, client, n);
    id[n] = '\0';
    mosquitto_broker_publish_copy(id, slash + 1, (int)msg->payloadlen, msg->payload, 1, false, NULL);
    return MOSQ_ERR_SUCCESS;
}

int mosquitto_plugin_version(int supported_version_count, const int* supported_versions) {
    for (int i = 0; i < supported_version_count; i++)
        if (supported_versions[i] == 5) return 5;
    return -1;
}

int mosquitto_plugin_init(mosquitto_plugin_id_t* identifier, void** userdata, struct mosquitto_opt* options,
                          int option_count) {
    (void)userdata;
    (void)options;
    (void)option_count;
    plugin_id = identifier;
    return mosquitto_callback_register(plugin_id, MOSQ_EVT_MESSAGE, on_message, NULL, NULL);
}

int mosquitto_plugin_cleanup(void* userdata, struct mosquitto_opt* options, int option_count) {
    (void)userdata;
    (void)options;
    (void)option_count;
    return mosquitto_callback_unregister(plugin_id, MOSQ_EVT_MESSAGE, on_message, NULL);
}
