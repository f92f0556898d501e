-- SPDX-License-Identifier: MIT
-- Exports a session's range to a 32-bit float WAV file once every track has played: the
-- transport rolls for a moment and goes back to the start first. ardour7-export starts
-- rendering as soon as the session is loaded, and on a busy machine a MIDI track's
-- playback has then not yet read its region, so an instrument gets none of its notes.
-- usage: ardour7-lua rolled_export.lua SESSION_DIR NAME OUT_FOLDER OUT_NAME
local rh = dofile(os.getenv("COBALTMOUTH_REALHOST_LIB"))
local dir, name, folder, out_name = arg[1], arg[2], arg[3], arg[4]

rh.use_dummy_backend()
local session = load_session(dir, name)
assert(session, "cannot load session " .. name)
rh.expect(rh.run_engine(session, 0.5), "the session rolled")
session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop,
                       ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 600 do
  if session:transport_sample() == 0 and not session:transport_rolling() then break end
  ARDOUR.LuaAPI.usleep(100000)
end
rh.expect_equal(session:transport_sample(), 0, "back at the start")

local export = session:simple_export()
export:set_name(out_name)
export:set_folder(folder)
export:set_range(session:current_start_sample(), session:current_end_sample())
-- realhost-float.preset, copied into the private configuration by rolled_export.sh.
rh.expect(export:set_preset("5e8a2b4c-9d1f-4a37-8c6e-0f2b7a9d3c51"), "float export preset")
rh.expect(export:run_export(), "exported")
rh.finish()
