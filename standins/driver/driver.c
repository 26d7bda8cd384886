/* Entry, device creation and Plug and Play of the test driver. One
 * root-enumerated device; its interface is the one clients look for. */
#include "contracts/driver_requests.h"
#include "driver_internal.h"

static const GUID toolsInterfaceClass = {EZR_TOOLS_INTERFACE_CLASS_FIELDS};

typedef struct {
  PDEVICE_OBJECT lowerDevice;
  UNICODE_STRING interfaceName;
} DeviceExtension;

static NTSTATUS complete(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

/* Every open is served. (Refusing one here would not reach the caller under
 * Wine 8: its CreateFile returns the handle before the driver answers.) */
static NTSTATUS dispatchCreate(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  storeAppendLog(L"open accepted");
  return complete(irp, STATUS_SUCCESS);
}

static NTSTATUS dispatchClose(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  storeAppendLog(L"close");
  return complete(irp, STATUS_SUCCESS);
}

static NTSTATUS dispatchCleanup(PDEVICE_OBJECT device, PIRP irp) {
  (void)device;
  return complete(irp, STATUS_SUCCESS);
}

static NTSTATUS NTAPI signalWhenDone(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  (void)device;
  (void)irp;
  KeSetEvent((PKEVENT)context, IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

/* Passes the request down and waits until the devices below are done. */
static NTSTATUS forwardAndWait(DeviceExtension* extension, PIRP irp) {
  KEVENT done;
  NTSTATUS status;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, signalWhenDone, &done, TRUE, TRUE, TRUE);
  status = IoCallDriver(extension->lowerDevice, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, NULL);
    status = irp->IoStatus.Status;
  }
  return status;
}

static NTSTATUS passDown(DeviceExtension* extension, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(extension->lowerDevice, irp);
}

static NTSTATUS dispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  DeviceExtension* extension = device->DeviceExtension;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  NTSTATUS status;

  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE:
      status = forwardAndWait(extension, irp);
      if (NT_SUCCESS(status)) IoSetDeviceInterfaceState(&extension->interfaceName, TRUE);
      return complete(irp, status);
    case IRP_MN_SURPRISE_REMOVAL:
      IoSetDeviceInterfaceState(&extension->interfaceName, FALSE);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return passDown(extension, irp);
    case IRP_MN_REMOVE_DEVICE:
      IoSetDeviceInterfaceState(&extension->interfaceName, FALSE);
      irp->IoStatus.Status = STATUS_SUCCESS;
      status = passDown(extension, irp);
      IoDetachDevice(extension->lowerDevice);
      RtlFreeUnicodeString(&extension->interfaceName);
      IoDeleteDevice(device);
      return status;
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      return passDown(extension, irp);
    default:
      return passDown(extension, irp);
  }
}

static NTSTATUS NTAPI addDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  PDEVICE_OBJECT device;
  DeviceExtension* extension;
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceExtension), NULL, FILE_DEVICE_UNKNOWN,
                                   FILE_DEVICE_SECURE_OPEN, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  extension = device->DeviceExtension;
  RtlZeroMemory(extension, sizeof *extension);
  status = IoRegisterDeviceInterface(physicalDevice, &toolsInterfaceClass, NULL,
                                     &extension->interfaceName);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  extension->lowerDevice = IoAttachDeviceToDeviceStack(device, physicalDevice);
  if (!extension->lowerDevice) {
    RtlFreeUnicodeString(&extension->interfaceName);
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  device->Flags |= DO_BUFFERED_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

static NTSTATUS NTAPI dispatch(PDEVICE_OBJECT device, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE:
      return dispatchCreate(device, irp);
    case IRP_MJ_CLOSE:
      return dispatchClose(device, irp);
    case IRP_MJ_CLEANUP:
      return dispatchCleanup(device, irp);
    case IRP_MJ_DEVICE_CONTROL:
      return dispatchDeviceControl(device, irp);
    case IRP_MJ_PNP:
      return dispatchPnp(device, irp);
    default:
      return complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

static VOID NTAPI unload(PDRIVER_OBJECT driver) {
  (void)driver;
  storeFree();
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  NTSTATUS status = storeInit(registryPath);
  if (!NT_SUCCESS(status)) return status;
  driver->MajorFunction[IRP_MJ_CREATE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = dispatch;
  driver->MajorFunction[IRP_MJ_CLEANUP] = dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = dispatch;
  driver->MajorFunction[IRP_MJ_PNP] = dispatch;
  driver->DriverExtension->AddDevice = addDevice;
  driver->DriverUnload = unload;
  return STATUS_SUCCESS;
}
