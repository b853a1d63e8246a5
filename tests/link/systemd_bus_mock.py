#!/usr/bin/python3
"""Runs a test program against a mocked systemd on a private system bus.

usage: systemd_bus_mock.py PROGRAM [ARGS...]

Starts a dbus-daemon of its own as the system bus (DBUS_SYSTEM_BUS_ADDRESS points the program at
it, so no system bus needs to run and the real one is never touched), puts python3-dbusmock's
systemd template on it and completes the manager with what real systemd answers and the
template lacks, then runs PROGRAM and exits with its exit code. Exit 77 (skip) when
python3-dbusmock or dbus-daemon is missing. The whole run ends within its own time limit.

The program scripts the units through org.freedesktop.DBus.Mock on /org/freedesktop/systemd1:
  SetUnit(name, LoadState, ActiveState, after)  creates or changes the unit (and ends its job);
      after is the ActiveState StartUnit leaves it in, "queued" for a start job that waits, or
      "denied" for a start polkit refuses
  GetMethodCalls / ClearCalls                   dbusmock's record of the manager's calls
"""

import os
import shutil
import signal
import subprocess
import sys
import time

SKIP = 77
PROGRAM_LIMIT_SECS = 20
MOCK_START_LIMIT_DECISECS = 100

MANAGER = 'org.freedesktop.systemd1.Manager'
MOCK = 'org.freedesktop.DBus.Mock'

# Shared by the methods below: the unit object (systemd's path escaping, LoadState "not-found"
# the way systemd loads a name it has no file for) and its SubState. dbusmock runs a method's
# code with locals of its own, which functions defined there do not see: hence the defaults.
# The Job property is written directly: dbusmock's UpdateProperties cannot announce a struct,
# and nobody here listens for the change.
UNIT_HELPERS = '''
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SUB_STATES = {'active': 'running', 'reloading': 'reload', 'activating': 'start',
              'deactivating': 'stop-sigterm', 'failed': 'failed'}

NO_JOB = dbus.Struct((dbus.UInt32(0), dbus.ObjectPath('/')), signature='uo')

def unit_object(self, name, UNIT_IFACE=UNIT_IFACE, NO_JOB=NO_JOB):
    if not hasattr(self, 'after_start'):
        self.after_start = {}
    if name not in self.units:
        path = '/org/freedesktop/systemd1/unit/' + ''.join(
            c if c.isalnum() else '_%02x' % ord(c) for c in name)
        self.AddObject(path, UNIT_IFACE,
                       {'Id': name, 'Names': [name], 'LoadState': 'not-found',
                        'ActiveState': 'inactive', 'SubState': 'dead', 'Job': NO_JOB}, [])
        self.units[name] = path
    return objects[self.units[name]]

def set_active(unit, active, UNIT_IFACE=UNIT_IFACE, SUB_STATES=SUB_STATES, NO_JOB=NO_JOB):
    unit.UpdateProperties(UNIT_IFACE, {'ActiveState': active,
                                       'SubState': SUB_STATES.get(active, 'dead')})
    unit.props[UNIT_IFACE]['Job'] = NO_JOB
'''

# systemd loads any name; one without a unit file answers with LoadState "not-found".
LOAD_UNIT = UNIT_HELPERS + '''
ret = dbus.ObjectPath(unit_object(self, str(args[0])).path)
'''

# As systemd: job modes checked, names that did not load refused, polkit's refusal for a caller
# it may not ask; otherwise a job whose start leaves the unit as SetUnit said, or, "queued", a
# job that waits for the units ordered before this one while the unit stays as it was.
START_UNIT = UNIT_HELPERS + '''
name, mode = str(args[0]), str(args[1])
if mode not in ('replace', 'fail', 'isolate', 'ignore-dependencies', 'ignore-requirements',
                'replace-irreversibly', 'flush', 'triggering', 'restart-dependencies'):
    raise dbus.exceptions.DBusException('Job mode %s invalid' % mode,
                                        name='org.freedesktop.DBus.Error.InvalidArgs')
unit = unit_object(self, name)
if unit.props[UNIT_IFACE]['LoadState'] != 'loaded':
    raise dbus.exceptions.DBusException('Unit %s not found.' % name,
                                        name='org.freedesktop.systemd1.NoSuchUnit')
after = self.after_start.get(name, 'active')
if after == 'denied':
    raise dbus.exceptions.DBusException(
        'Interactive authentication required.',
        name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')
self.next_job_id += 1
job = dbus.ObjectPath('/org/freedesktop/systemd1/job/%d' % self.next_job_id)
if after == 'queued':
    unit.props[UNIT_IFACE]['Job'] = dbus.Struct((dbus.UInt32(self.next_job_id), job),
                                                signature='uo')
else:
    set_active(unit, after)
ret = job
'''

SET_UNIT = UNIT_HELPERS + '''
name, load, active, after = (str(a) for a in args)
unit = unit_object(self, name)
unit.UpdateProperties(UNIT_IFACE, {'LoadState': load})
set_active(unit, active)
self.after_start[name] = after
'''


def skip(reason):
    print(f'SKIP: {reason}', flush=True)
    return SKIP


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        from dbusmock import DBusTestCase
    except ImportError as e:
        return skip(f'python3-dbusmock is not installed ({e})')
    if not shutil.which('dbus-daemon'):
        return skip('dbus-daemon is not installed')

    # A kill of this driver still takes the bus and the mock down.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    DBusTestCase.start_system_bus()
    data_folder = os.path.dirname(DBusTestCase.get_services_dir(system_bus=True))
    mock = None
    try:
        mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template',
                                 'systemd'], stdout=subprocess.DEVNULL)
        DBusTestCase.wait_for_bus_object('org.freedesktop.systemd1', '/org/freedesktop/systemd1',
                                         system_bus=True, timeout=MOCK_START_LIMIT_DECISECS)
        bus = DBusTestCase.get_dbus(system_bus=True)
        manager = bus.get_object('org.freedesktop.systemd1', '/org/freedesktop/systemd1')
        manager.AddMethod(MANAGER, 'LoadUnit', 's', 'o', LOAD_UNIT, dbus_interface=MOCK)
        manager.AddMethod(MANAGER, 'StartUnit', 'ss', 'o', START_UNIT, dbus_interface=MOCK)
        manager.AddMethod(MOCK, 'SetUnit', 'ssss', '', SET_UNIT, dbus_interface=MOCK)
        bus.close()

        env = dict(os.environ, VRQ_SYSTEMD_MOCK='1')
        env.pop('DBUS_SESSION_BUS_ADDRESS', None)
        started = time.monotonic()
        try:
            result = subprocess.run(sys.argv[1:], env=env, timeout=PROGRAM_LIMIT_SECS, check=False)
        except subprocess.TimeoutExpired:
            print(f'{sys.argv[1]} did not end within {PROGRAM_LIMIT_SECS} s', file=sys.stderr)
            return 1
        print(f'{sys.argv[1]} ended with {result.returncode} after '
              f'{time.monotonic() - started:.1f} s', flush=True)
        return result.returncode
    finally:
        if mock is not None:
            mock.terminate()
            try:
                mock.wait(5)
            except subprocess.TimeoutExpired:
                mock.kill()
                mock.wait()
        DBusTestCase.tearDownClass()
        shutil.rmtree(data_folder, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
