-- SPDX-License-Identifier: MIT
-- Sets up the session of the whole-chain test: a "Synth" track with Cobaltmouth Send on
-- bus 2, its own output muted, and a "Voice" track with Cobaltmouth reading bus 2 (no
-- consonant noise, so whatever it sounds comes from the carrier). Both plug-ins are
-- switched on and the session is saved; chain_test.sh then puts the audio files on the
-- tracks and exports the session.
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))

rh.use_dummy_backend()
local session = rh.new_session("chain")
local synth = rh.add_stereo_track(session, "Synth")
local voice = rh.add_stereo_track(session, "Voice")

local send, send_plugin = rh.insert_plugin(session, synth, "Cobaltmouth Send")
rh.expect_equal(send_plugin:get_info().creator, "ZEMBRA7", "sender vendor")
rh.expect_equal(send_plugin:unique_id(), "1514368371", "sender unique id 'ZCms'")
rh.expect_equal(send_plugin:parameter_count(), 3, "sender parameter count")
rh.set_by_name(send, send_plugin, "Bus", 1 / 3)      -- "Bus 2"
rh.set_by_name(send, send_plugin, "Output", 1.0)     -- "Mute": only the vocoder reaches master

local vocoder, vocoder_plugin = rh.insert_plugin(session, voice, "Cobaltmouth")
rh.set_by_name(vocoder, vocoder_plugin, "Carrier Bus", 1 / 3) -- "Bus 2"
rh.set_by_name(vocoder, vocoder_plugin, "Source", 0.0)      -- "Synth": the carrier from the bus
rh.set_by_name(vocoder, vocoder_plugin, "Consonants", 0.0)

send:activate()
vocoder:activate()
rh.expect(send:active() and vocoder:active(), "both plug-ins switched on")
rh.expect(session:save_state("", false, false, false, false, false) == 0, "session saved")
rh.finish()
