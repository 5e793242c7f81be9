# The libFuzzer targets, one line each: the target, its source in fuzz/, and
# the src folders it needs (their libraries are linked). Read by fuzz/ (which
# builds them with clang) and by tests/fuzz/ (which builds that sub-build and
# runs each target on its seed corpus, tests/fuzz/corpus/<target>/). REACHES
# names what the seeds alone must get to (lines "reached <what>: <count>"
# the target prints, see FuzzReach.h): a test runs the seeds and checks each.
zantor_fuzzer(zaml_fuzzer SOURCES zaml_fuzzer.cpp SUBSYSTEMS stdext zaml)
# The codec alone (not the whole graphics library, which needs GL).
zantor_fuzzer(apng_fuzzer SOURCES apng_fuzzer.cpp ../src/image/apngcodec.cpp)
if(TARGET apng_fuzzer)
  target_link_libraries(apng_fuzzer PRIVATE ZLIB::ZLIB)
  target_compile_definitions(apng_fuzzer PRIVATE ZANTOR_FUZZING)
endif()
# The game transport's and the relay connection's receive paths, on their own.
zantor_fuzzer(transport_fuzzer SOURCES transport_fuzzer.cpp ../src/net/TransportFraming.cpp)
if(TARGET transport_fuzzer)
  target_link_libraries(transport_fuzzer PRIVATE ZLIB::ZLIB)
endif()
zantor_fuzzer(relay_fuzzer SOURCES relay_fuzzer.cpp ../src/net/RelayPacket.cpp ../src/net/RelayInbox.cpp)
# The sound file loader and the Ogg decoder over the virtual file system.
zantor_fuzzer(ogg_fuzzer SOURCES ogg_fuzzer.cpp ../src/sound/SoundFile.cpp ../src/sound/OggSoundFile.cpp
  SUBSYSTEMS stdext zaml core)
if(TARGET ogg_fuzzer)
  target_link_libraries(ogg_fuzzer PRIVATE PkgConfig::VORBISFILE)
endif()
# The HTTP response reader and the WebSocket frame reader of the scripts' HTTP client.
zantor_fuzzer(http_fuzzer SOURCES http_fuzzer.cpp ../src/net/HttpResponseReader.cpp ../src/net/WebsocketFrame.cpp
  SUBSYSTEMS stdext)
# The loaders of files described in ZAML, each over the resource manager with
# a folder of generated images (LoaderFuzzing.cpp).
set(loader_subsystems stdext zaml core image platform lua runtime graphics)
zantor_fuzzer(font_fuzzer SOURCES font_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems})
# Its effects run for a few simulated seconds, under a tighter memory limit:
# a particle count that runs away is found.
zantor_fuzzer(particle_fuzzer SOURCES particle_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems} RSS_LIMIT_MB 1024)
zantor_fuzzer(cursor_fuzzer SOURCES cursor_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems})
zantor_fuzzer(module_fuzzer SOURCES module_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems})
zantor_fuzzer(config_fuzzer SOURCES config_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems})
# The game layer's library and the layers it builds on above the loaders'
# (the game session reaches the application's frame pacing).
set(game_subsystems ui net sound app game)
# The thing-type file loader, through the virtual file system.
zantor_fuzzer(dat_fuzzer SOURCES dat_fuzzer.cpp SUBSYSTEMS ${loader_subsystems} assets ${game_subsystems})
# The legacy sprite files and the catalog's sprite sheets, read by the assets.
set(asset_subsystems ${loader_subsystems} assets)
zantor_fuzzer(spr_fuzzer SOURCES spr_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${asset_subsystems})
zantor_fuzzer(xsp_fuzzer SOURCES xsp_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${asset_subsystems}
  REACHES "a sprite decoded")
zantor_fuzzer(sheet_fuzzer SOURCES sheet_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${asset_subsystems}
  REACHES "a sheet decoded")
# The appearance catalog's index, read by the catalog loaders of g_things.
zantor_fuzzer(catalog_fuzzer SOURCES catalog_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${asset_subsystems})
# The UI manager's layout file loader, widgets included (the game layer's too).
zantor_fuzzer(zaui_fuzzer SOURCES zaui_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems} ui assets game)
# The minimap's cache-file loader, through the virtual file system.
zantor_fuzzer(zamm_fuzzer SOURCES zamm_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${loader_subsystems} assets ${game_subsystems})
# The game layer's Lua API on random Lua values: its argument casts, and
# calls of its functions (every client binding file, without the framework's;
# ui for the game widgets' classes).
file(GLOB client_binding_sources RELATIVE ${CMAKE_CURRENT_LIST_DIR} CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/../src/bindings/client/*.cpp)
zantor_fuzzer(client_lua_fuzzer SOURCES client_lua_fuzzer.cpp LoaderFuzzing.cpp ${client_binding_sources}
  SUBSYSTEMS ${asset_subsystems} ${game_subsystems} protocol)
# The packet player's record reader and its replay steps.
zantor_fuzzer(record_fuzzer SOURCES record_fuzzer.cpp SUBSYSTEMS stdext zaml core image platform lua runtime net)
# The game configuration "/data/setup", and the thing types' markup
# descriptions over a thing-type file of the shared writer.
zantor_fuzzer(setup_fuzzer SOURCES setup_fuzzer.cpp LoaderFuzzing.cpp SUBSYSTEMS ${asset_subsystems}
  REACHES "a setup naming sprites of 64 pixels")
zantor_fuzzer(thing_zaml_fuzzer SOURCES thing_zaml_fuzzer.cpp LoaderFuzzing.cpp ../tests/support/DatWriter.cpp
  SUBSYSTEMS ${asset_subsystems} game REACHES "a description applied")
if(TARGET thing_zaml_fuzzer)
  target_include_directories(thing_zaml_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# The network's readers: a login service's answer (the HTTP login's parse and
# masked trace, and the bundled scripts' JSON reader), and the game
# transport's receive path over a socket.
set(net_subsystems stdext zaml core image platform lua runtime net)
zantor_fuzzer(login_answer_fuzzer SOURCES login_answer_fuzzer.cpp SUBSYSTEMS ${net_subsystems}
  REACHES "an answer with a session")
if(TARGET login_answer_fuzzer)
  target_compile_definitions(login_answer_fuzzer PRIVATE ZANTOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endif()
# The bundled scripts' reader of a login server's answer to the account login
# over the game's own protocol, through the Lua engine and its InputMessage class.
zantor_fuzzer(account_login_fuzzer SOURCES account_login_fuzzer.cpp LoaderFuzzing.cpp
  ../src/bindings/framework/MessageBindings.cpp SUBSYSTEMS ${net_subsystems} REACHES "an answer's lists read")
if(TARGET account_login_fuzzer)
  target_compile_definitions(account_login_fuzzer PRIVATE ZANTOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endif()
zantor_fuzzer(game_frame_fuzzer SOURCES game_frame_fuzzer.cpp SUBSYSTEMS ${net_subsystems} REACHES "a frame unframed")
# The crypt helpers on stored settings, and the address splitter.
zantor_fuzzer(crypt_fuzzer SOURCES crypt_fuzzer.cpp SUBSYSTEMS stdext zaml core
  REACHES "a sealed text read back" "a text that decrypts" "a machine UUID set")
if(TARGET crypt_fuzzer)
  target_include_directories(crypt_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
zantor_fuzzer(uri_fuzzer SOURCES uri_fuzzer.cpp SUBSYSTEMS stdext REACHES "an address split")
# The game protocol's dispatcher on one server game message, over the fake
# server's thing types (its writer comes from the tests' support). This
# target, the cyclopedia's and the single parsers' below fuzz the client's
# own table of versions (data/) beside the tests' generations.
zantor_fuzzer(game_message_fuzzer SOURCES game_message_fuzzer.cpp LoaderFuzzing.cpp ../tests/support/DatWriter.cpp
  ../tests/support/FakeGameTypes.cpp SUBSYSTEMS ${asset_subsystems} ui net sound app game protocol
  REACHES "a message parsed to its end")
if(TARGET game_message_fuzzer)
  target_include_directories(game_message_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(game_message_fuzzer PRIVATE ZANTOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
endif()
# The cyclopedia's character page reader alone, over the fake server's thing
# types with one classified item type.
zantor_fuzzer(cyclopedia_fuzzer SOURCES cyclopedia_fuzzer.cpp LoaderFuzzing.cpp ../tests/support/DatWriter.cpp
  ../tests/support/FakeGameTypes.cpp SUBSYSTEMS ${asset_subsystems} ui net sound app game protocol REACHES "a page read")
if(TARGET cyclopedia_fuzzer)
  target_include_directories(cyclopedia_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(cyclopedia_fuzzer PRIVATE ZANTOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  target_link_libraries(cyclopedia_fuzzer PRIVATE zantor_assets_schemas)
endif()
# The store's offer-page reader alone, across the generations of its forms.
zantor_fuzzer(store_offers_fuzzer SOURCES store_offers_fuzzer.cpp LoaderFuzzing.cpp
  SUBSYSTEMS ${asset_subsystems} ui net sound app game protocol REACHES "a page handed to the scripts")
# Creatures and the local player driven by random operations over the small
# world of the shared thing-type writer.
zantor_fuzzer(creature_fuzzer SOURCES creature_fuzzer.cpp LoaderFuzzing.cpp ../tests/support/DatWriter.cpp
  SUBSYSTEMS ${loader_subsystems} assets ${game_subsystems} REACHES "a step walked to its end")
if(TARGET creature_fuzzer)
  target_include_directories(creature_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
# A container driven by the server's additions, updates and removals.
zantor_fuzzer(container_fuzzer SOURCES container_fuzzer.cpp SUBSYSTEMS ${loader_subsystems} assets ${game_subsystems}
  REACHES "a container changed")
# The map queries' text readers: spectator patterns and path-map options.
zantor_fuzzer(map_query_fuzzer SOURCES map_query_fuzzer.cpp ../src/map/SpectatorPattern.cpp ../src/map/EveryPathOptions.cpp
  SUBSYSTEMS stdext REACHES "a valid pattern")
# The market browse answer and the prey slot message, each read alone by
# its parser across the generations.
foreach(single market_browse_fuzzer prey_data_fuzzer)
  zantor_fuzzer(${single} SOURCES ${single}.cpp LoaderFuzzing.cpp ../tests/support/DatWriter.cpp
    ../tests/support/FakeGameTypes.cpp SUBSYSTEMS ${asset_subsystems} ui net sound app game protocol
    REACHES "a message read whole")
  if(TARGET ${single})
    target_include_directories(${single} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${single} PRIVATE ZANTOR_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  endif()
endforeach()
