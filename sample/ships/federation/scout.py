# Light scout: long sensors, many probes, few repair teams.
import App

def LoadPropertySet(pObj):
    prop = App.HullProperty_Create("Hull")
    prop.SetMaxCondition(3500.0)
    pObj.AddToSet("Scene Root", prop)

    prop = App.SensorProperty_Create("Sensor Array")
    prop.SetBaseSensorRange(2400.0)
    prop.SetMaxProbes(12)
    pObj.AddToSet("Scene Root", prop)

    prop = App.RepairSubsystemProperty_Create("Engineering")
    prop.SetMaxRepairPoints(50.0)
    prop.SetNumRepairTeams(2)
    pObj.AddToSet("Scene Root", prop)

    prop = App.ImpulseEngineProperty_Create("Impulse Engines")
    prop.SetMaxSpeed(9.0)  # faster than the cruiser
    prop.SetMaxAngularAccel( GetDefaultAngularAccel() )
    pObj.AddToSet("Scene Root", prop)
